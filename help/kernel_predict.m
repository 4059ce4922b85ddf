% KERNEL_PREDICT  Evaluate a Gaussian-kernel model on new samples.
%
%   decision = kernel_predict(Z, SV, [], [], gamma, alpha, bias)
%
%   decision(i) = bias + sum_j alpha(j) * exp(-gamma * norm(SV(:, j) - Z(:, i))^2)
%   for every column i of Z, summed in the order of the columns of SV.
%
%   Inputs
%     Z      dim x m real double matrix, one new sample per column
%     SV     dim x n_sv real double matrix of support vectors; for a model from
%            GREEDY_TRAIN or SAMPLED_TRAIN, X(:, sv_index)
%     [], [] not used; any values are accepted
%     gamma  kernel scale, real scalar
%     alpha  real double vector of at least n_sv weights
%     bias   real scalar
%
%   Output
%     decision  m x 1 decision values
%
%   Example
%     [alpha, sv_index, n_sv, bias] = greedy_train(X, y, [], gamma, cost, tol);
%     f = kernel_predict(Ztest, X(:, sv_index), [], [], gamma, alpha, bias);
%
%   Errors carry identifiers kernel_predict:<what>, for instance
%   kernel_predict:supportVectors when SV and Z have different row counts.
%
%   See also GREEDY_TRAIN, SAMPLED_TRAIN.
