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
%   or after 5999 selections.  Every iteration searches all samples, and the fit
%   keeps the kernel values of each selected sample against all n samples: fast for
%   a few thousand samples; SAMPLED_TRAIN keeps none and scales further.
%
%   Inputs
%     X      dim x n real double matrix, one training sample per column
%     y      real double vector of targets, at least n elements
%     []     not used; any value is accepted
%     gamma  kernel scale, real scalar; 1/dim is a good start for standardised X
%     cost   regularisation, real scalar (0.5/cost is added to the diagonal)
%     tol    stop when the largest absolute residual is below tol; use tol > 0:
%            the larger tol, the fewer support vectors
%
%   Outputs
%     alpha     n_sv x 1 weights, in order of selection
%     sv_index  n_sv x 1 column numbers (1-based) of the selected samples
%     n_sv      number of selected samples
%     bias      the bias term
%
%   Example: the sign of x1 * x2, measured on samples held out of training
%     X = randn(2, 2000);  y = sign(X(1, :) .* X(2, :))';
%     Z = randn(2, 1000);  z = sign(Z(1, :) .* Z(2, :))';
%     gamma = 0.5;  cost = 10;  tol = 0.9;
%     [alpha, sv_index, n_sv, bias] = greedy_train(X, y, [], gamma, cost, tol);
%     f = kernel_predict(Z, X(:, sv_index), [], [], gamma, alpha, bias);
%     accuracy = mean(sign(f) == z)    % about 0.98, with about 200 support vectors
%
%   Options and more results
%     [alpha, sv_index, n_sv, bias, info] = greedy_train(X, Y, [], gamma, cost, tol, opts)
%   A seventh input opts, [] or a struct, asks for more; without it the call is the
%   one above.  Its fields: threads (a positive count, default 1; the same bits for
%   any count), max_sv (stop after that many selections), verbose (true: a progress
%   line at most once a second, "selected/limit (which limit), residual (tol), time,
%   ~time to the limit", and one at the end with the reason selection stopped) and
%   validation ({Xv, Yv}: held-out samples, one per column, and their targets).
%   With opts, Y may be n x K, one column per output: the outputs share one basis,
%   alpha is n_sv x K and bias 1 x K.  The fifth result info, with or without opts,
%   is a struct: max_residual (the largest absolute residual before each selection
%   and at the stop), stop (why selection stopped:
%   'tol', 'max_sv', 'capacity', 'all selected', 'repeat', 'patience' or 'nan'), seconds, and, with
%   opts.validation, validation_mse (row k + 1: the mean squared error on {Xv, Yv}
%   of the model of the first k selections; a refit with max_sv = k returns that
%   model) and validation_accuracy (the fraction of held-out samples that this model
%   classifies as their targets do: the first largest output, or the sign of one).
%   Unknown fields raise greedy_train:unknownOption.
%
%   limits = greedy_train('limits') returns what the plug-in takes and what this
%   process may use: max_threads, processors, memory_bytes (Inf: no bound known),
%   largest_seed and most_selections.
%
%   need = greedy_train('memory', sizes) returns the facts of the memory check of a
%   call of these sizes, without the data: sizes is a struct of whole numbers,
%   samples and dim, and optionally outputs, validation (held-out samples), max_sv,
%   threads, weights (1 when the call gives opts.weights, which a batch's fits copy),
%   or batch (an opts.batch for a call of these sizes).  need holds numbers
%   and one char field: fits (1 or 0), touched and mapped (the bytes the call touches
%   and maps), needed (with the margin kept for the host), source (the bound
%   exceeded: 'machine', 'cgroup', 'address_space' or 'data_segment'; '' where it
%   fits), limit and room of that bound, selections, at_once (a batch's fits at once),
%   largest_max_sv (where refused, the largest max_sv that fits; -1: none) and
%   sampled_needed (what sampled_train needs for as many selections where that fits;
%   else 0).  Bad sizes raise greedy_train:sizes.
%
%   Weights: opts.weights, one positive finite weight w per column of X, scales each
%   sample's cost: its diagonal term is 0.5/(cost*w) where it was 0.5/cost, and the
%   search takes the sample whose residual times w is largest in absolute value, which
%   tol and info.max_residual then measure.  Weights of 1 give the fit without them,
%   bit for bit.  A weight that is not positive and finite raises greedy_train:weights,
%   naming its position.
%
%   A fit that goes on: opts.regrow, distinct column numbers of X in an order of
%   selection (at most the fit's limit), makes those selections first, without the
%   searches that chose them, and goes on selecting from there.  Given the sv_index of
%   a fit of the same X, Y and settings, it returns the fit that would have gone on,
%   bit for bit, with a larger max_sv or a smaller tol, at the cost of rebuilding the
%   inverse and the kernel cache of those selections; info.max_residual is NaN for
%   them, since no search chose them.  Bad values raise greedy_train:regrow.
%
%   Early stopping: with opts.validation, opts.patience = p stops once the validation
%   score has not improved (become strictly smaller than the best so far) for p
%   selections; info.stop is then 'patience' and the model is the selections made so
%   far, the first ones of the full fit.  opts.score chooses the score: 'mse' (the
%   mean over the outputs of validation_mse, the default) or 'error_rate'
%   (1 - validation_accuracy).  Inf turns patience off.
%
%   A batch of fits
%     fits = greedy_train(X, Y, [], gamma, cost, tol, struct('batch', b, 'threads', t))
%   fits many independent problems in one call, each on one thread, t at once, the
%   largest first.  b is a struct array, one element per fit, with the fields (each
%   optional; absent or [] takes the default): samples (column numbers of X to train
%   on, in that order; default all), outputs (columns of Y; default all), gamma, cost,
%   tol (default: the arguments), max_sv (default opts.max_sv), validation (column
%   numbers of X held out, their targets Y(validation, outputs); default none),
%   patience and score (default opts.patience and opts.score), and regrow (column
%   numbers of X among the fit's samples, each held there once: its first
%   selections).  With opts.weights every fit takes the weights of its samples.
%   fits is a numel(b) x 1
%   struct array with fields alpha, sv_index (column numbers of X), n_sv, bias and
%   info; fit k gives the bits of the single call
%     greedy_train(X(:, s), Y(s, o), [], g, c, t, struct('max_sv', m, ...
%                  'validation', {{X(:, v), Y(v, o)}}, 'patience', p, 'score', sc))
%   with sv_index mapped through s.  At most as many fits run at once as the process
%   may use processors.  A fit's storage is released as soon as its results are
%   stored; a batch is refused up front (greedy_train:batchMemory) when the storage
%   of its largest fits at once, each at its most selections, exceeds the memory
%   available: use fewer threads or a smaller max_sv.  Repeated column
%   numbers are allowed (a bootstrap sample); bad fields raise greedy_train:batch,
%   naming the element.  With a batch there is one result, and opts.validation is
%   not accepted.
%
%   Memory: a fit's storage is sized for its limit, min(n, 5999, max_sv) selections.
%   A fit whose storage by its limit (the kernel cache takes 8 * n bytes a selection),
%   with a margin for the host beside it (64 MiB and 1/256 of the storage), exceeds
%   what the process may have (the machine's available memory, its control group's
%   limit, ulimit -v and -d) is refused before any work with greedy_train:memory,
%   naming the sizes, the limit, the largest max_sv that fits and what sampled_train
%   would need; a request that still fails during the fit ends it with the same
%   identifier.
%
%   Ctrl-C stops a fit as it stops any command, and nothing is returned.  A y
%   longer than X has columns is accepted, the first n targets used, with the warning
%   greedy_train:targetCount: samples are the columns of X.  Errors carry identifiers
%   greedy_train:<what> and are raised before any work, for instance
%   greedy_train:targets when y has fewer elements than X has columns, or
%   greedy_train:tooManyOutputs for more than five results.
%
%   See also SAMPLED_TRAIN, KERNEL_PREDICT.

%!test
%! ## The model solves the bordered system of its selection (a dense solve), and it
%! ## stops with the residual of every sample left out below tol.
%! X = [linspace(-2, 2, 60); cos(linspace(0, 6, 60))];  y = sin (3 * X(1, :))';
%! gamma = 0.5;  cost = 10;  tol = 0.1;
%! [alpha, sv_index, n_sv, bias] = greedy_train (X, y, [], gamma, cost, tol);
%! assert (n_sv > 1 && n_sv < columns (X) && numel (unique (sv_index)) == n_sv);
%! S = X(:, sv_index);
%! kernel = @(A, B) exp (-gamma * max (0, sumsq (A, 1)' + sumsq (B, 1) - 2 * (A' * B)));
%! A = [0, ones(1, n_sv); ones(n_sv, 1), kernel(S, S) + 0.5/cost * eye(n_sv)];
%! assert ([bias; alpha], A \ [0; y(sv_index)], 1e-9 * norm ([bias; alpha]));
%! out = setdiff (1:columns (X), sv_index);
%! assert (max (abs (bias + kernel (X(:, out), S) * alpha - y(out))) < tol + 1e-9);

%!error id=greedy_train:targets greedy_train (ones (2, 3), [1; 2], [], 1, 1, 0.1)
%!error id=greedy_train:notEnoughInputs greedy_train (ones (2, 3), [1; 2; 3])

%!test
%! ## A batch of two fits gives the bits of the two single calls.
%! X = [linspace(-2, 2, 80); cos(linspace(0, 6, 80))];  Y = [sin(3 * X(1, :))', X(2, :)'];
%! b = struct ("samples", {1:2:80, []}, "outputs", {2, []}, "gamma", {[], 2});
%! fits = greedy_train (X, Y, [], 0.5, 10, 0.1, struct ("batch", b, "threads", 2));
%! [a1, s1] = greedy_train (X(:, 1:2:80), Y(1:2:80, 2), [], 0.5, 10, 0.1);
%! [a2, s2, ~, b2] = greedy_train (X, Y, [], 2, 10, 0.1, struct ());
%! assert (isequal (fits(1).alpha, a1) && isequal (fits(1).sv_index, 2 * s1 - 1));
%! assert (isequal (fits(2).alpha, a2) && isequal (fits(2).sv_index, s2) && isequal (fits(2).bias, b2));

%!test
%! ## The memory call tells what a fit of these sizes needs, and what its refusal says.
%! need = greedy_train ("memory", struct ("samples", 1000, "dim", 10, "max_sv", 50));
%! assert (need.fits == 1 && strcmp (need.source, "") && need.selections == 50);
%! assert (need.needed > need.touched && need.mapped == need.touched);
%! need = greedy_train ("memory", struct ("samples", 2e9, "dim", 0));
%! assert (need.fits == 0 && need.needed > need.room && need.largest_max_sv < need.selections);
%!error id=greedy_train:sizes greedy_train ("memory", struct ("dim", 1))
