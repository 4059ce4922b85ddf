function [ok, value] = positive_scalar(v)
% POSITIVE_SCALAR  True for one real, finite, positive number (SETTING_VALUE's rule),
% and that number as a full double.
  [value, ok] = setting_value(v);
  ok = ok && isscalar(value) && isfinite(value) && value > 0;
end
