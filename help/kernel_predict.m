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
%     gamma  kernel scale, real scalar: the one the model was fitted with
%     alpha  real double vector of at least n_sv weights
%     bias   real scalar
%
%   Output
%     decision  m x 1 decision values; for targets -1 and 1, sign(decision) is
%               the predicted class
%
%   Example: fit on one part of the samples, predict the part held out
%     X = randn(2, 3000);  y = sign(X(1, :) .* X(2, :))';
%     train = 1:2000;  test = 2001:3000;
%     gamma = 0.5;  cost = 10;  tol = 0.9;
%     [alpha, sv_index, n_sv, bias] = greedy_train(X(:, train), y(train), [], gamma, cost, tol);
%     SV = X(:, train(sv_index));
%     f = kernel_predict(X(:, test), SV, [], [], gamma, alpha, bias);
%     accuracy = mean(sign(f) == y(test))    % about 0.98
%
%   Options and more outputs
%     decision = kernel_predict(Z, SV, [], [], gamma, alpha, bias, opts)
%   An eighth input opts, [] or a struct with the field threads (a positive count,
%   default 1), asks for more; with it, alpha may be n_sv x K and bias 1 x K for a
%   model of K outputs, and decision is m x K.
%
%   Errors carry identifiers kernel_predict:<what>, for instance
%   kernel_predict:supportVectors when SV and Z have different row counts.  Decision
%   values beyond the memory the process may have (with the host's copy of them and a
%   margin, as for GREEDY_TRAIN) are refused before they are created, with
%   kernel_predict:memory and the most new samples that fit in one call.
%
%   limits = kernel_predict('limits'): max_threads, processors, memory_bytes and
%   largest_seed, as for GREEDY_TRAIN.  need = kernel_predict('memory', sizes), sizes
%   a struct of samples (new samples) and optionally outputs and threads: the facts of
%   that memory check, as for GREEDY_TRAIN, with largest_samples, the most new samples
%   that fit in one call.
%
%   See also GREEDY_TRAIN, SAMPLED_TRAIN.

%!test
%! ## Every decision value is the model evaluated directly, in the same order.
%! Z = [linspace(-1, 1, 7); linspace(2, 0, 7)];  SV = [0, 1, -1; 1, 0, 2];
%! gamma = 0.7;  alpha = [0.5; -2; 1.25];  bias = 0.3;
%! f = kernel_predict (Z, SV, [], [], gamma, alpha, bias);
%! want = bias + exp (-gamma * (sumsq (Z, 1)' + sumsq (SV, 1) - 2 * (Z' * SV))) * alpha;
%! assert (size (f), [7, 1]);
%! assert (f, want, 1e-12);

%!error id=kernel_predict:supportVectors kernel_predict (ones (2, 4), ones (3, 2), [], [], 1, [1; 1], 0)

%!error id=kernel_predict:memory kernel_predict (zeros (0, 1e8), zeros (0, 0), [], [], 1, zeros (0, 1000), zeros (1, 1000), struct ())
%!test
%! need = kernel_predict ("memory", struct ("samples", 1e8, "outputs", 1000));
%! assert (need.fits == 0 && need.largest_samples < 1e8 && need.touched == 2 * 8e11);
