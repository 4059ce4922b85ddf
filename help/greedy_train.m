% GREEDY_TRAIN  Fit a sparse least-squares SVM with a Gaussian kernel by greedy selection.
%
%   [alpha, sv_index, n_sv, bias] = greedy_train(X, y, [], gamma, cost, tol)
%
%   Fits f(x) = bias + sum_j alpha(j) * exp(-gamma * norm(x - X(:, sv_index(j)))^2)
%   by greedy forward selection.  Starting from an empty basis, every iteration
%   selects the training sample whose residual f(x_i) - y(i) is largest in absolute
%   value and solves the least-squares SVM system on the enlarged basis exactly:
%
%       [ 0   1'              ] [ bias  ]   [ 0          ]
%       [ 1   K + 0.5/cost * I ] [ alpha ] = [ y(sv_index) ]
%
%   where K is the kernel matrix of the selected samples.  Selection stops when
%   the largest absolute residual falls below tol, when every sample is selected,
%   or after 5999 selections.
%
%   Inputs
%     X      dim x n real double matrix, one training sample per column
%     y      real double vector of targets, at least n elements
%     []     not used; any value is accepted
%     gamma  kernel scale, real scalar
%     cost   regularisation, real scalar (0.5/cost is added to the diagonal)
%     tol    stop when the largest absolute residual is below tol; use tol > 0
%
%   Outputs
%     alpha     n_sv x 1 weights, in order of selection
%     sv_index  n_sv x 1 column numbers (1-based) of the selected samples
%     n_sv      number of selected samples
%     bias      the bias term
%
%   Example
%     X = randn(2, 500);  y = sign(X(1, :) .* X(2, :))';
%     [alpha, sv_index, n_sv, bias] = greedy_train(X, y, [], 0.5, 10, 0.1);
%     f = kernel_predict(X, X(:, sv_index), [], [], 0.5, alpha, bias);
%     accuracy = mean(sign(f) == y)
%
%   Errors carry identifiers greedy_train:<what>, for instance
%   greedy_train:targets when y has fewer elements than X has columns.
%
%   See also SAMPLED_TRAIN, KERNEL_PREDICT.
