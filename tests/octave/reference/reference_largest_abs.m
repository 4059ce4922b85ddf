% REFERENCE_LARGEST_ABS  The largest absolute entry of v and the first index that has it.
%
%   [m, i] = reference_largest_abs (v)
%
%   Every comparison with a NaN fails: a NaN in v(1) gives m = NaN at i = 1, and a NaN
%   elsewhere is never chosen (max passes over NaN and returns the first of equal values).
function [m, i] = reference_largest_abs (v)
  if isnan (v(1))
    m = NaN;
    i = 1;
  else
    [m, i] = max (abs (v));
  end
end
