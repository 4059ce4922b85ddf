function scale = moment_scale(X)
% MOMENT_SCALE  Per column of X, the power of two to divide it by before its mean and
% variance are formed, so that neither their sums nor the squares of deviations
% leave the range of normal doubles: near half the column's spread, or its largest
% magnitude if it is constant.  It is 1 for every column whose moments are safe as
% they are (half-spread within 2^-257 to 2^255, no sum beyond the largest double),
% which are then formed unchanged, bit for bit.  Dividing by a power of two is exact,
% and the mean and deviation of X ./ scale, times scale, are those of X.
  n = size(X, 1);
  top = max(X, [], 1);
  bottom = min(X, [], 1);
  half_spread = top / 2 - bottom / 2;   % (top - bottom) / 2, which cannot overflow
  largest = max(abs(top), abs(bottom));
  far = half_spread > 2^255 | (top > bottom & half_spread < 2^-257) | largest > realmax / n;
  near = half_spread;
  near(half_spread == 0) = largest(half_spread == 0);
  [~, e] = log2(near);   % near in [2^(e-1), 2^e)
  scale = ones(1, size(X, 2));
  scale(far) = pow2(e(far) - 1);
end
