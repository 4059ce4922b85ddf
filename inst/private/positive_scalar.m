function ok = positive_scalar(v)
% POSITIVE_SCALAR  True for one real, finite, positive number.
  ok = isnumeric(v) && isreal(v) && isscalar(v) && isfinite(v) && v > 0;
end
