function [train, test] = fixed_split(n, test_fraction, seed)
% FIXED_SPLIT  Split 1:n into training and test indices, the same on every Octave.
%
%   [train, test] = fixed_split(n, test_fraction, seed)
%
%   Sample i gets the key x_i of the minimal standard generator
%   x_i = mod(16807 * x_(i-1), 2^31 - 1), x_0 = seed; the samples sorted by key form
%   the permutation, and its first round(test_fraction * n) entries are the test part.
%   Every product stays below 2^53, so doubles compute it exactly, and the keys of
%   one period are distinct, so the sort has no ties.  The host's generators are not used.

  m = 2147483647;
  key = zeros(n, 1);
  x = mod(seed, m);
  if x == 0
    error('demo:seed', 'the seed must not be a multiple of 2^31 - 1');
  end
  for i = 1:n
    x = mod(16807 * x, m);
    key(i) = x;
  end
  [~, order] = sort(key);
  n_test = round(test_fraction * n);
  test = order(1:n_test);
  train = order(n_test + 1:end);
end
