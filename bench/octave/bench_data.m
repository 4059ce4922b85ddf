% BENCH_DATA  Benchmark problem: n samples in 10 dimensions and noisy +-1 targets.
%
%   [X, y] = bench_data(n, seed)
%
%   The same seed gives the same data on every run of the same Octave version.
function [X, y] = bench_data(n, seed)
  randn('state', seed);
  X = randn(10, n);
  y = sign(sum(sin(2 * X), 1))' + 0.1 * randn(n, 1);
end
