function [ok, value] = true_or_false(v)
% TRUE_OR_FALSE  True for a flag: a logical, or a number 0 or 1 (SETTING_VALUE's
% rule), and that flag as a full logical scalar.
  if islogical(v)
    [value, ok] = deal(full(v), true);
  else
    [value, ok] = setting_value(v);
  end
  ok = ok && isscalar(value) && (value == 0 || value == 1);
  if ok
    value = logical(value);
  end
end
