% BENCH_DATA  Benchmark problem: n samples in 10 dimensions and a smooth target.
%
%   [X, y] = bench_data(n, seed)
%
%   X is 10 x n standard normal, y(i) = sum(sin(2 * X(:, i))).  The same seed gives
%   the same data on every run of the same Octave version.
function [X, y] = bench_data(n, seed)
  randn('state', seed);
  X = randn(10, n);
  y = sum(sin(2 * X), 1)';
end
