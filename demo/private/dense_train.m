function [alpha, bias] = dense_train(X, y, gamma, cost)
% DENSE_TRAIN  The least-squares SVM on every training sample, solved densely.
%
%   [alpha, bias] = dense_train(X, y, gamma, cost) solves
%   [0 1'; 1 K + 0.5/cost * I] [bias; alpha] = [0; y] with K the kernel matrix of
%   all columns of X: the model the sparse trainers approach as they select more.

  n = size(X, 2);
  K = gaussian_kernel(X, X, gamma);
  solution = [0, ones(1, n); ones(n, 1), K + 0.5 / cost * eye(n)] \ [0; y(:)];
  bias = solution(1);
  alpha = solution(2:end);
end
