function [ok, value] = whole_scalar(v, lowest)
% WHOLE_SCALAR  True for one finite whole number not below lowest (SETTING_VALUE's
% rule), and that number as a full double.
  [value, ok] = setting_value(v);
  ok = ok && isscalar(value) && isfinite(value) && value == round(value) && value >= lowest;
end
