% SAMPLED_TRAIN  Fit a sparse least-squares SVM by greedy selection among random candidates.
%
%   [alpha, sv_index, n_sv, bias] = sampled_train(X, y, [], gamma, cost, tol)
%
%   Fits the same model as GREEDY_TRAIN,
%       f(x) = bias + sum_j alpha(j) * exp(-gamma * norm(x - X(:, sv_index(j)))^2),
%   but every iteration draws 149 candidates at random, with replacement, among the
%   samples not yet selected and adds the one whose residual is largest in absolute
%   value.  No kernel values are cached, so memory and time per iteration grow with
%   the number of selected samples, not with the number of training samples.
%   Selection stops when the largest candidate residual falls below tol, when every
%   sample is selected, or after 9999 selections.
%
%   The random candidates come from the plug-in's own generator.  It starts afresh
%   when the plug-in is loaded and continues from call to call, so the first call
%   after loading always gives the same model; clear sampled_train to start again.
%
%   Inputs
%     X      dim x n real double matrix, one training sample per column
%     y      real double vector of targets, at least n elements
%     []     not used; any value is accepted
%     gamma  kernel scale, real scalar
%     cost   regularisation, real scalar (0.5/cost is added to the diagonal)
%     tol    stop when the largest candidate residual is below tol
%
%   Outputs
%     alpha     n_sv x 1 weights, in order of selection
%     sv_index  n_sv x 1 column numbers (1-based) of the selected samples
%     n_sv      number of selected samples
%     bias      the bias term
%
%   Example
%     X = randn(2, 5000);  y = sign(X(1, :) .* X(2, :))';
%     [alpha, sv_index, n_sv, bias] = sampled_train(X, y, [], 0.5, 10, 0.1);
%     f = kernel_predict(X, X(:, sv_index), [], [], 0.5, alpha, bias);
%     accuracy = mean(sign(f) == y)
%
%   Errors carry identifiers sampled_train:<what>, as for GREEDY_TRAIN.
%
%   See also GREEDY_TRAIN, KERNEL_PREDICT.
