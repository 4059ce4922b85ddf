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
%   A function handle to it (h = @sampled_train, in any variable or field) keeps the
%   plug-in loaded: while one exists, clear sampled_train leaves the generator where
%   it was, until every such handle is cleared too.  opts.seed (below) makes a fit
%   repeatable whatever was loaded or cleared.
%
%   Inputs
%     X      dim x n real double matrix, one training sample per column
%     y      real double vector of targets, at least n elements
%     []     not used; any value is accepted
%     gamma  kernel scale, real scalar; 1/dim is a good start for standardised X
%     cost   regularisation, real scalar (0.5/cost is added to the diagonal)
%     tol    stop when the largest candidate residual is below tol; use tol > 0:
%            the larger tol, the fewer support vectors
%
%   Outputs
%     alpha     n_sv x 1 weights, in order of selection
%     sv_index  n_sv x 1 column numbers (1-based) of the selected samples
%     n_sv      number of selected samples
%     bias      the bias term
%
%   Example: the sign of x1 * x2, measured on samples held out of training
%     X = randn(2, 20000);  y = sign(X(1, :) .* X(2, :))';
%     Z = randn(2, 1000);   z = sign(Z(1, :) .* Z(2, :))';
%     gamma = 0.5;  cost = 10;  tol = 0.9;
%     [alpha, sv_index, n_sv, bias] = sampled_train(X, y, [], gamma, cost, tol);
%     f = kernel_predict(Z, X(:, sv_index), [], [], gamma, alpha, bias);
%     accuracy = mean(sign(f) == z)    % about 0.98
%
%   Options and more results
%     [alpha, sv_index, n_sv, bias, info] = sampled_train(X, Y, [], gamma, cost, tol, opts)
%   As for GREEDY_TRAIN: opts, [] or a struct with fields threads, max_sv, verbose
%   and validation, may give Y one column per output, and info reports the
%   residuals, why selection stopped and the time.  One field more: seed (an integer
%   from 0 to 2^32 - 1) draws the candidates from a generator started at that state
%   and leaves the plug-in's own generator where it was.  opts.patience and
%   opts.score stop early on the validation score, and opts.weights weighs the
%   samples, as for GREEDY_TRAIN.
%   opts.confirm_tol (true or false, default false): a stop by tol is taken only
%   once the residual of every sample not selected is below tol, not only of the
%   149 candidates; where one is not, the fit goes on from the sample of the
%   largest absolute residual (the first among equals), and max_residual records
%   the residual over all samples at those steps.  Without it, a class of a few
%   samples among thousands may never be drawn, and a fit of one support vector
%   stop by tol with every sample of that class on the wrong side.  A confirmation
%   costs a pass over every sample, as a step of GREEDY_TRAIN does.
%
%   opts.regrow makes the given selections first and goes on from there, as for
%   GREEDY_TRAIN; the generator first takes the draws that the searches of those
%   selections took, without evaluating them.  So a fit with the seed, the samples and
%   the settings of an earlier one and regrow = its sv_index gives the fit that would
%   have gone on, bit for bit, at the cost of the new selections and of rebuilding the
%   inverse; the model's seed is all of the generator's state that it needs.
%
%   A batch of fits, opts.batch, as for GREEDY_TRAIN (regrow included), with one field
%   more: seed, the generator's start for that fit (default opts.seed, else 1).  Fit k gives the bits
%   of the single call with that seed, and a batch never moves the plug-in's own
%   generator.  Refused up front with sampled_train:batchMemory when the storage of
%   the fits at once, each at its most selections, exceeds the memory available.
%
%   Ctrl-C, surplus targets, the memory check (sampled_train:memory) and errors as
%   for GREEDY_TRAIN; an interrupted or failed
%   call leaves the generator where it was.  With more than 32768 samples not yet
%   selected, a candidate takes two outputs of the generator, so that every sample can
%   be drawn.  Errors carry identifiers sampled_train:<what>.
%
%   limits = sampled_train('limits'): as for GREEDY_TRAIN, and candidate_count, the
%   candidates drawn for every selection.  need = sampled_train('memory', sizes): as
%   for GREEDY_TRAIN, without sampled_needed.
%
%   See also GREEDY_TRAIN, KERNEL_PREDICT.

%!test
%! ## The model solves the bordered system of its selection (a dense solve); the first
%! ## call after clear sampled_train gives the same model, the next one goes on.
%! X = [linspace(-2, 2, 400); cos(linspace(0, 6, 400))];  y = sin (3 * X(1, :))';
%! gamma = 0.5;  cost = 10;  tol = 0.1;
%! clear sampled_train
%! [alpha, sv_index, n_sv, bias] = sampled_train (X, y, [], gamma, cost, tol);
%! assert (n_sv > 1 && n_sv < columns (X) && numel (unique (sv_index)) == n_sv);
%! S = X(:, sv_index);
%! K = exp (-gamma * max (0, sumsq (S, 1)' + sumsq (S, 1) - 2 * (S' * S)));
%! A = [0, ones(1, n_sv); ones(n_sv, 1), K + 0.5/cost * eye(n_sv)];
%! assert ([bias; alpha], A \ [0; y(sv_index)], 1e-9 * norm ([bias; alpha]));
%! next = sampled_train (X, y, [], gamma, cost, tol);
%! clear sampled_train
%! again = sampled_train (X, y, [], gamma, cost, tol);
%! assert (isequal (again, alpha) && ! isequal (next, alpha));
%! ## A handle keeps the plug-in, and its generator, through clear sampled_train.
%! held = struct ("trainer", @sampled_train);
%! clear sampled_train
%! assert (! isequal (sampled_train (X, y, [], gamma, cost, tol), alpha));
%! clear held sampled_train
%! assert (isequal (sampled_train (X, y, [], gamma, cost, tol), alpha));

%!error id=sampled_train:targets sampled_train (ones (2, 3), [1; 2], [], 1, 1, 0.1)
