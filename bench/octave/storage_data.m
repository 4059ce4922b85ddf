% STORAGE_DATA  Problem of the storage rows: n one-dimensional samples, a wavy target.
%
%   [X, y] = storage_data(n)
%
%   X is 1 x n standard normal, y = sin(3 X) + 0.1 cos(7 X); the same n gives the same
%   data on every run of the same Octave version; with this seed a tol exists that stops
%   greedy_train (gamma = 1, cost = 10) after exactly 50 selections at 20000 and at
%   100000 samples.
function [X, y] = storage_data(n)
  randn('state', 1);
  X = randn(1, n);
  y = (sin(3 * X) + 0.1 * cos(7 * X))';
end
