function order = seeded_order(n, seed)
% SEEDED_ORDER  A permutation of 1:n fixed by a seed, the same in every host.
%
%   Sample i gets the key x_i of the minimal standard generator
%   x_i = mod(16807 * x_(i-1), 2^31 - 1), started at 1 + mod(seed, 2^31 - 2) and run
%   for 20 steps first, since the early values of a small start are small too;
%   sorting the keys gives the permutation.  Every product stays below 2^53, so doubles
%   compute it exactly, and the keys of one period are distinct, so the sort has no
%   ties.  The host's own generators are neither used nor moved.
  m = 2147483647;
  key = zeros(n, 1);
  x = 1 + mod(seed, m - 1);
  for i = 1:20
    x = mod(16807 * x, m);
  end
  for i = 1:n
    x = mod(16807 * x, m);
    key(i) = x;
  end
  [~, order] = sort(key);
end
