function ok = whole_scalar(v, lowest)
% WHOLE_SCALAR  True for one finite whole number not below lowest.
  ok = isnumeric(v) && isreal(v) && isscalar(v) && isfinite(v) && v == round(v) && v >= lowest;
end
