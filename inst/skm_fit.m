function model = skm_fit(X, y, varargin)
% SKM_FIT  Fit a sparse kernel model: classes or regression, samples as rows.
%
%   model = skm_fit(X, y);
%   model = skm_fit(X, y, Name, Value, ...);
%   model = skm_fit(X, y, options);
%   skm_summary(model)
%
%   The model is a plain struct that holds its support vectors and weights: shown
%   at the prompt it fills screens, so end the call with a semicolon and read
%   skm_summary(model), one screen on what the model is and how it was fitted.
%
%   Fits a least-squares support vector machine with the Gaussian kernel
%   k(u, v) = exp(-Gamma*|u - v|^2) and a bias, whose support vectors are chosen by
%   greedy forward selection: every step adds the training sample with the largest
%   absolute residual over all outputs and solves the model on the samples chosen
%   so far exactly.  It stops when every residual is below Tol, at MaxSV support
%   vectors, or at the trainer's capacity.
%
%   Inputs
%     X   n x d real matrix, one sample per row.
%     y   class labels or regression targets, one per sample:
%         - labels: logical, char (one label per row), a cell array of strings, an
%           integer class, or a vector of whole numbers with at most 100 distinct
%           values.  Two classes give one +1/-1 output (+1 for the second class of
%           model.classes); more classes are fitted as the option Strategy says.
%         - regression: any other numeric vector, or an n x K matrix of K outputs;
%           every target must be finite.
%         The option Task decides when the rule above does not suit.  Whole numbers
%         that the rule reads as labels warn (skm:taskGuess) when they look like
%         counts or rounded targets: more than 5 distinct values, one of them in
%         fewer than 3 samples (a class that rare can hardly be learned).  The
%         diabetes data's disease progression of 100 patients, or of all 442
%         rounded to tens, warns; the digits' labels do not.  Giving Task silences
%         the warning.
%     options as name/value pairs, or structs with these fields (names in any case).
%     A numeric setting may be of any real class, full or sparse (single(0.5),
%     int32(20), sparse(3)): it is taken as the full double of the same value, which
%     the model keeps; logical, char, complex and other values are refused.  An
%     int64 or uint64 that no double holds exactly is refused too.
%       Trainer      'greedy': every step searches all samples (kernel cache of
%                    8*n*min(n, 5999) bytes, at most 5999 support vectors);
%                    'sampled': every step searches 149 random samples, no cache, at
%                    most 9999 support vectors; a stop by Tol is taken only once the
%                    residual of every training sample is below it (the plug-in's
%                    confirm_tol), so a rare class is never left out unseen.  Default: greedy up to 4000 samples,
%                    sampled beyond.
%       Gamma        kernel width.  Default 1/(p*v), p the number of features used and
%                    v the variance of all their (standardised) training values taken
%                    together; with Standardize on that is about 1/p.
%       Cost         regularisation: 0.5/Cost is added to the kernel's diagonal.
%                    Default 10.
%       Tol          stop when the largest absolute residual is below Tol.  Default
%                    0.5 for class labels (targets +1/-1: every training sample is
%                    then on its side by a margin of 0.5), 0.1 times the largest
%                    standard deviation of the targets' columns for regression.
%       MaxSV        at most this many support vectors.  Default Inf (the capacity).
%       Standardize  true (default): every feature is shifted and scaled by its mean
%                    and standard deviation on the training set, and features that
%                    are constant there are left out; false: X is used as it is.
%       Threads      threads of the trainer.  Default: one per 1000 samples, or for
%                    one-vs-rest and one-vs-one one per sub-model, at most the
%                    processors the process may keep busy (as the plug-ins count
%                    them: its affinity mask within its CPU quota).  The plug-in
%                    uses fewer where more would not pay, and one while every
%                    processor of the machine is busy.  The model is the same for
%                    any count.
%       Verbose      true: report the fit's settings and its progress.  Default false.
%       Seed         sampled trainer: the state its random draws start from, an
%                    integer 0 .. 2^32-1, so a fit is repeatable.  Default 1.
%       Validation   {Xv, yv}: held-out samples (rows, like X) and their labels or
%                    targets; the model then records model.validation_mse.  They
%                    are checked before any work on X.
%       Task         'auto' (default), 'classification' or 'regression'.
%       Strategy     for three or more classes:
%                    'shared': one model of one +1/-1 output per class, whose
%                    outputs share one basis of support vectors, which grows as
%                    large as all classes need together; the label is the class of
%                    the largest output;
%                    'one-vs-rest': one model per class (+1) against all others
%                    (-1), each with a basis of its own; the label is the class of
%                    the largest value;
%                    'one-vs-one': one model per pair of classes, on the samples of
%                    those two only; the pairs vote (see SKM_PREDICT);
%                    'auto' (default): 'one-vs-one', but 'shared' for three classes
%                    and at most 1000 samples.  On the data sets of
%                    bench/svc/multiclass_run one-vs-one was within one point of the
%                    best accuracy from 500 samples on and, from 1000 on, the fastest
%                    or within 1.6 times the fastest, while a shared basis grows as
%                    large as all classes need together at a cost that grows with the
%                    cube of its size; on the two small three-class sets the shared
%                    basis was as accurate and as fast.
%                    The sub-models of one-vs-rest and one-vs-one are independent
%                    fits of one call of the trainer, as many at once as there are
%                    Threads (each on one thread), with the same Gamma, Cost, Tol,
%                    MaxSV and Seed; Trainer's default looks at the largest of them.
%                    Two classes and regression are one fit whatever the strategy.
%       Weights      one positive finite weight per sample, or [] (default) for none:
%                    a sample of weight w costs w times as much where the model
%                    misses it (its 0.5/Cost becomes 0.5/(Cost*w)), and the search
%                    for the next support vector, and Tol, weigh its residual by w.
%       ClassWeight  'balanced': every class weighs as much as every other, a sample
%                    of class c getting n/(K*n_c) (K classes, n_c samples of c); or
%                    one positive weight per class, in the order of model.classes;
%                    [] (default) for none.  A sample's weight is its Weights times
%                    its class's; a sub-model takes its samples' weights.
%       Continue     a model that skm_fit returned for the same X, y and Weights: the
%                    fit goes on from it to a larger MaxSV or a smaller Tol and gives
%                    the model of the fit made at once, bit for bit, at the cost of
%                    what is new and of rebuilding the fit's state from the model's
%                    support vectors in their order, which takes no search.  One
%                    exception: a sampled fit's stop by Tol is confirmed over every
%                    sample, and where that fails it goes on from the worst sample,
%                    not from the best candidate as a fit to a smaller Tol does; a
%                    model that stopped so goes on from its own support vectors and
%                    may differ from the fit made at once.  A
%                    setting that the call leaves out is the model's; one that
%                    differs, a Tol above the model's, a MaxSV below its support
%                    vectors, and other samples, targets or weights are refused with
%                    skm:continue, which says what differs.
%
%   Output: model, a plain struct that save and load keep (skm_summary(model)
%   describes it in one screen):
%     version         skm_version of the toolbox that fitted it
%     task            'classification' or 'regression'
%     classes         the sorted class list, in the labels' own type ([] for regression)
%     n_features      d, the columns of X
%     standardize, mu, sigma, features
%                     the standardisation: feature j is used when features(j) is true
%                     and enters as (x(j) - mu(j)) / sigma(j)
%     gamma, cost, tol, max_sv, trainer, seed
%                     the settings (seed [] for the greedy trainer)
%     strategy        'shared', 'one-vs-rest' or 'one-vs-one' (never 'auto')
%     sv              n_sv x d support vectors, rows of X in order of selection
%     sv_index        their rows in X
%     alpha, bias     n_sv x K weights and 1 x K biases of the K outputs
%     stop            why selection stopped: 'tol', 'max_sv', 'capacity',
%                     'all selected', 'repeat', 'patience' or 'nan'.  A fit whose
%                     residual became NaN (the kernel system beyond the range of
%                     doubles: a Cost near the smallest doubles, for example) warns
%                     with skm:nanResidual; one whose weights are not finite raises
%                     skm:overflow.
%     max_residual    (n_sv + 1) x 1, the largest absolute residual (weighted, with
%                     weights) before every selection and at the stop
%     validation_mse  (n_sv + 1) x K: row k + 1 is the mean squared error per output on
%                     the Validation samples of the model of the first k selections,
%                     which a fit with MaxSV = k returns; [] without Validation
%     n_train, seconds  training samples, and the trainer's wall time in seconds
%     class_weight    the weights of the classes (ClassWeight), [] without them
%     data_digest     1 x 3 whole numbers that stand for the samples X, the targets and
%                     the weights, which Continue holds a call against
%   A 'one-vs-rest' or 'one-vs-one' model of S sub-models (S = K classes, or
%   K(K-1)/2 pairs) keeps every support vector once:
%     sv, sv_index    the distinct support vectors of all sub-models, rows of X in
%                     the order of X (sv_index ascending)
%     alpha, bias     n_sv x S and 1 x S: column s is sub-model s, its weight 0 on a
%                     support vector that it did not select
%     sub_sv          S x 1 cell: the rows of sv that sub-model s selected, in its
%                     order of selection
%     pairs           one-vs-one: S x 2 class positions [i, j] (i < j, in the order
%                     [1, 2], [1, 3], ..., [K-1, K]); sub-model s has targets +1 for
%                     class j and -1 for class i; 0 x 2 for one-vs-rest
%     stop, max_residual  S x 1 cells: each sub-model's
%     validation_mse  (L + 1) x S, L the largest sub-model: column s as above, on the
%                     Validation samples of its classes (one-vs-one: of i and j), a
%                     sub-model that stopped at k < L keeping its last value
%     seconds         the wall time of all sub-fits together
%
%   Example: three classes on rings, accuracy on held-out samples
%     t = (1:1500)';  c = mod(t, 3) + 1;
%     X = [c .* cos(t), c .* sin(t)] + 0.4 * [sin(7 * t), cos(11 * t)];
%     train = mod(t, 5) > 0;  test = ~train;
%     model = skm_fit(X(train, :), c(train));
%     skm_summary(model)
%     accuracy = mean(skm_predict(model, X(test, :)) == c(test))
%
%   See also SKM_PREDICT, SKM_TUNE, SKM_SUMMARY, GREEDY_TRAIN, SAMPLED_TRAIN.

  if nargin < 2
    error('skm:notEnoughInputs', 'skm_fit: expected at least X and y, got %d input(s)', nargin);
  end
  X = check_samples(X, 'X', 'skm_fit');
  [n, d] = size(X);
  defaults = fit_defaults().options;
  [opts, given] = parse_options(defaults, varargin, 'skm_fit');
  opts = check_fit_options(opts, defaults);
  earlier = [];
  if ~(isnumeric(opts.Continue) && isempty(opts.Continue))
    [opts, earlier] = continued_settings(opts, given);
  end
  if isvector(X) && numel(y) == d && d > 1 && n == 1
    error('skm:samples', ['skm_fit: X is 1 x %d and y has %d elements: samples are the rows ' ...
                          'of X, so pass X'''], d, numel(y));
  end
  [T, task, classes] = read_targets(y, n, opts.Task, 'skm_fit');
  if ~isempty(earlier)
    check_continued('targets', earlier, n, task, classes);
  end
  [weights, class_weight] = sample_weights(opts.Weights, opts.ClassWeight, T, task, classes, 'skm_fit');
  if ~isempty(opts.Validation)
    [Xv, Tv] = validation_set(opts.Validation, d, task, classes, size(T, 2));
  end
  strategy = class_strategy(opts.Strategy, task, size(T, 2), n, 'skm_fit');

  model = struct();
  model.version = skm_version();
  model.task = task;
  model.classes = classes;
  model.n_features = d;
  model = standardisation(model, X, opts.Standardize, 'skm_fit');
  Z = kernel_samples(model, X);

  if isempty(opts.Gamma)
    opts.Gamma = default_gamma(Z, 'skm_fit');
  end
  if isempty(opts.Tol)
    opts.Tol = default_tol(T, task, 'skm_fit', 'the targets');
  end
  if isempty(opts.Trainer)
    opts.Trainer = default_trainer(largest_fit(strategy, T));
  end

  if isempty(opts.Threads)
    opts.Threads = default_threads(strategy, size(T, 2), n);
  end
  plugin = struct('threads', opts.Threads, 'max_sv', opts.MaxSV, 'verbose', opts.Verbose);
  if strcmp(opts.Trainer, 'sampled')
    plugin.seed = opts.Seed;
    plugin.confirm_tol = true;   % the candidates' residuals below Tol are not enough
    model.seed = opts.Seed;
  else
    model.seed = [];
  end
  if ~isempty(opts.Validation)
    plugin.validation = {kernel_samples(model, Xv), Tv};
  end

  model.gamma = opts.Gamma;
  model.cost = opts.Cost;
  model.tol = opts.Tol;
  model.max_sv = opts.MaxSV;
  model.trainer = opts.Trainer;
  model.strategy = strategy;
  model.class_weight = class_weight;
  if isempty(weights)
    model.data_digest = [data_digest(X), data_digest(T), data_digest(ones(n, 1))];
  else
    model.data_digest = [data_digest(X), data_digest(T), data_digest(weights)];
    plugin.weights = weights;
  end
  if ~isempty(earlier)
    check_continued('fit', earlier, model, continued_sizes(earlier));
  end
  if opts.Verbose
    if strcmp(task, 'classification')
      what = sprintf('%d classes, %d output(s)', class_count(classes), size(T, 2));
    else
      what = sprintf('regression, %d output(s)', size(T, 2));
    end
    fprintf('skm_fit: %d samples, %d of %d features used; %s\n', n, size(Z, 1), d, what);
    fprintf('skm_fit: %s trainer, gamma %.4g, cost %g, tol %g, max_sv %g, %d threads\n', ...
            opts.Trainer, opts.Gamma, opts.Cost, opts.Tol, opts.MaxSV, opts.Threads);
  end

  if ~strcmp(strategy, 'shared')
    model = submodel_fits(model, X, Z, T, opts.Trainer, rmfield(plugin, 'verbose'), earlier);
    model.n_train = n;
    if opts.Verbose
      fprintf('skm_fit: %d sub-models (%s), %d distinct support vectors, %.2f s\n', ...
              numel(model.bias), strategy, numel(model.sv_index), model.seconds);
    end
  else
    if ~isempty(earlier)
      plugin.regrow = earlier.sv_index;
    end
    memory_refusal([opts.Trainer '_train'], Z, T, plugin, 'skm_fit');
    [alpha, sv_index, n_sv, bias, info] = feval([opts.Trainer '_train'], Z, T, [], ...
                                                opts.Gamma, opts.Cost, opts.Tol, plugin);
    if ~isempty(earlier)   % no search chose a regrown selection: its residual is the earlier fit's
      regrown = numel(earlier.sv_index);
      info.max_residual(1:regrown) = earlier.max_residual(1:regrown);
    end
    model.sv = X(sv_index, :);
    model.sv_index = sv_index;
    model.alpha = alpha;
    model.bias = bias;
    model.stop = info.stop;
    model.max_residual = info.max_residual;
    if isfield(info, 'validation_mse')
      model.validation_mse = info.validation_mse;
    else
      model.validation_mse = [];
    end
    model.n_train = n;
    model.seconds = info.seconds;
    if opts.Verbose
      bytes = whos('model');
      fprintf('skm_fit: a model of %d support vectors, %.3g MB; skm_summary(model) describes it\n', ...
              n_sv, bytes.bytes / 2^20);
    end
  end
  check_result(model, T);
end

function check_result(model, T)
  % A residual that became NaN ends selection (stop 'nan', or NaN at a stop by MaxSV):
  % the kernel system has left the range of doubles, and the model holds only what
  % came before; weights beyond the doubles make no model at all.
  if ~all(isfinite(model.alpha(:))) || ~all(isfinite(model.bias))
    error('skm:overflow', ['skm_fit: the fit''s weights are not finite: the kernel system left the range ' ...
                           'of doubles (gamma %g, cost %g, targets up to %g in magnitude); give a larger ' ...
                           'Cost, or scale X or the targets'], model.gamma, model.cost, max(abs(T(:))));
  end
  residuals = model.max_residual;
  if ~iscell(residuals)
    residuals = {residuals};
  end
  ended = cellfun(@(r) isnan(r(end)), residuals);
  if ~any(ended)
    return;
  end
  if isscalar(ended)
    which = 'the fit';
  else
    which = sprintf('%d of the %d sub-models', nnz(ended), numel(ended));
  end
  warning('skm:nanResidual', ['skm_fit: %s ended at a residual of NaN: the kernel system left the ' ...
                              'range of doubles (gamma %g, cost %g), so the model holds only what ' ...
                              'came before; give a larger Cost, or scale X or the targets'], ...
          which, model.gamma, model.cost);
end

function sizes = continued_sizes(earlier)
  % The support vectors of the fit to continue, or of each of its sub-models.
  if isfield(earlier, 'sub_sv')
    sizes = cellfun(@numel, earlier.sub_sv);
  else
    sizes = numel(earlier.sv_index);
  end
end

function threads = default_threads(strategy, n_outputs, n)
  % Sub-models are independent fits of one thread each: a thread per sub-model.  In a
  % single fit below about 1000 samples a selection's passes take a thread
  % microseconds, less than handing them out costs.
  switch strategy
    case 'one-vs-rest'
      threads = machine_cores(n_outputs);
    case 'one-vs-one'
      threads = machine_cores(n_outputs * (n_outputs - 1) / 2);
    otherwise
      threads = machine_cores(n / 1000);
  end
end

function opts = check_fit_options(opts, defaults)
  opts = check_options(opts, defaults, 'skm_fit');
  if isempty(opts.Gamma) && (isnumeric(opts.Gamma) || ischar(opts.Gamma))
    opts.Gamma = [];
  else
    [ok, value] = positive_scalar(opts.Gamma);
    if ~ok
      error('skm:gamma', 'skm_fit: Gamma must be a positive finite scalar, or [] for the default, got %s', ...
            shown(opts.Gamma));
    end
    opts.Gamma = value;
  end
  [ok, value] = positive_scalar(opts.Cost);
  if ~ok
    error('skm:cost', 'skm_fit: Cost must be a positive finite scalar, got %s', shown(opts.Cost));
  end
  opts.Cost = value;
  opts.Strategy = class_strategy(opts.Strategy, 'skm_fit');
  v = opts.Validation;
  if ~(isempty(v) && isnumeric(v)) && ~(iscell(v) && numel(v) == 2)
    error('skm:validation', 'skm_fit: Validation must be a cell {Xv, yv}, or [] for none, got %s', shown(v));
  end
end

function [Xv, Tv] = validation_set(validation, d, task, classes, n_outputs)
  % The held-out samples and their targets, checked before any work on X.
  Xv = check_samples(validation{1}, 'the validation samples Xv', 'skm_fit');
  if size(Xv, 2) ~= d
    error('skm:validation', 'skm_fit: the validation samples have %d features, X has %d', size(Xv, 2), d);
  end
  yv = validation{2};
  n_val = size(Xv, 1);
  if strcmp(task, 'classification')
    if ischar(yv)
      labels = size(yv, 1);   % one label per row
    else
      labels = numel(yv);
    end
    if labels ~= n_val
      error('skm:validation', 'skm_fit: %d validation samples but %d validation labels', n_val, labels);
    end
    Tv = class_targets(class_codes(classes, yv, 'the validation labels yv', 'skm_fit'), class_count(classes));
  else
    % Judged before it is reshaped: indexing a function handle would call it.
    if ~(isnumeric(yv) && isreal(yv) && (isequal(size(yv), [n_val, n_outputs]) || ...
                                         (n_outputs == 1 && isvector(yv) && numel(yv) == n_val)))
      error('skm:validation', 'skm_fit: the validation targets must be %d x %d real numbers, got %s', ...
            n_val, n_outputs, shown(yv));
    end
    yv = reshape(yv, n_val, n_outputs);
    Tv = full(double(yv));
    [i, k] = find(~isfinite(Tv), 1);
    if ~isempty(i)
      error('skm:validation', 'skm_fit: the validation target yv(%d, %d) is %g: every target must be finite', ...
            i, k, Tv(i, k));
    end
  end
end

%!function [X, c] = rings(n, noise)
%!  % Three classes on rings of radius 1, 2 and 3, at angles 1, 2, ..., n radians.
%!  t = (1:n)';
%!  c = mod(t, 3) + 1;
%!  X = [c .* cos(t), c .* sin(t)] + noise * [sin(7 * t), cos(11 * t)];
%!endfunction

%!function text = shown_text(v)
%!  % What the messages say of a value that is not a setting's number.
%!  if ischar(v)
%!    text = ['''' v ''''];
%!  elseif isnumeric(v) || islogical(v)
%!    text = strtrim(regexprep(sprintf('%s%s %s', repmat('sparse ', 1, issparse(v)), ...
%!                   repmat('complex ', 1, ! isreal(v)), class(v)), '\s+', ' '));
%!  else
%!    text = ['a ' class(v) ' of size'];
%!  end
%!endfunction

%!function [alpha, bias] = dense_model(Z, T, gamma, cost)
%!  % The bordered system on the support vectors (rows of Z), solved densely.
%!  k = rows(Z);
%!  D = sum(Z .^ 2, 2) + sum(Z .^ 2, 2)' - 2 * (Z * Z');
%!  s = [0, ones(1, k); ones(k, 1), exp(-gamma * D) + 0.5 / cost * eye(k)] \ [zeros(1, columns(T)); T];
%!  bias = s(1, :);
%!  alpha = s(2:end, :);
%!endfunction

%!test
%! % Every kind of label: its classes, the type and shape of the predictions, the
%! % number of outputs, and held-out accuracy.
%! [X, c] = rings(450, 0.3);
%! train = mod((1:450)', 5) > 0;  test = ~train;
%! two = c > 1;
%! names = {'one'; 'two'; 'three'};
%! kinds = {c,                 [1; 2; 3];
%!          int8(c) - 2,       int8([-1; 0; 1]);
%!          uint8(c),          uint8([1; 2; 3]);
%!          single(10 * c),    single([10; 20; 30]);
%!          two,               [false; true];
%!          double(two),       [0; 1];
%!          c',                [1; 2; 3];
%!          names(c),          {'one'; 'three'; 'two'};
%!          char(names(c)),    char({'one'; 'three'; 'two'})};
%! for k = 1:rows(kinds)
%!   y = kinds{k, 1};
%!   if isrow(y)
%!     y_train = y(train);  truth = y(test)';
%!   else
%!     y_train = y(train, :);  truth = y(test, :);
%!   end
%!   model = skm_fit(X(train, :), y_train);
%!   assert(model.task, 'classification');
%!   assert(model.classes, kinds{k, 2});
%!   [label, score] = skm_predict(model, X(test, :));
%!   assert(class(label), class(y));
%!   assert(rows(label), sum(test));
%!   assert(columns(score), 1 + 2 * (rows(kinds{k, 2}) > 2));
%!   if ischar(y)
%!     assert(mean(strcmp(cellstr(label), cellstr(truth))) > 0.95);
%!   elseif iscell(y)
%!     assert(mean(strcmp(label, truth)) > 0.95);
%!   else
%!     assert(mean(label(:) == truth) > 0.95);
%!   end
%! end

%!test
%! % The model solves the bordered system on its support vectors, standardised by
%! % the training set's mean and deviation: ten classes' outputs together, and a
%! % regression of two outputs.
%! [X, c] = rings(300, 0.4);
%! Y = [sin(X(:, 1)), X(:, 1) .* X(:, 2)];
%! for trainer = {'greedy', 'sampled'}
%!   for k = 1:2
%!     if k == 1
%!       y = c;  T = 2 * (c == 1:3) - 1;
%!     else
%!       y = Y;  T = Y;
%!     end
%!     model = skm_fit(X, y, 'Trainer', trainer{1}, 'MaxSV', 40, 'Cost', 3);
%!     assert(model.sv, X(model.sv_index, :));
%!     assert(size(model.alpha), [40, columns(T)]);
%!     Z = (model.sv - mean(X)) ./ std(X);
%!     [alpha, bias] = dense_model(Z, T(model.sv_index, :), model.gamma, 3);
%!     assert(model.alpha, alpha, 1e-9 * max(abs(alpha(:))));
%!     assert(model.bias, bias, 1e-9 * max(abs(alpha(:))));
%!   end
%! end

%!function [Z, targets, members] = sub_problem(model, X, c, s)
%!  % Sub-model s of a one-vs-rest or one-vs-one model: its samples (standardised,
%!  % one per row), their targets and their rows in X.
%!  Z = (X - model.mu) ./ model.sigma;
%!  if strcmp(model.strategy, 'one-vs-rest')
%!    members = (1:rows(X))';
%!    targets = 2 * (c == s) - 1;
%!  else
%!    members = find(c == model.pairs(s, 1) | c == model.pairs(s, 2));
%!    targets = 2 * (c(members) == model.pairs(s, 2)) - 1;
%!    Z = Z(members, :);
%!  end
%!endfunction

%!test
%! % Every sub-model of one-vs-rest and one-vs-one solves the bordered system on its
%! % own support vectors, has zero weights on the others, and its decision values
%! % are the kernel expansion, evaluated here from its definition.
%! [X, c] = rings(400, 0.4);
%! c(1:4:end) = 4;
%! Xnew = X(1:50, :) + 0.05;
%! for strategy = {'one-vs-rest', 'one-vs-one'}
%!   for trainer = {'greedy', 'sampled'}
%!     model = skm_fit(X, c, 'Strategy', strategy{1}, 'Trainer', trainer{1}, 'Cost', 3, 'MaxSV', 30);
%!     assert(model.strategy, strategy{1});
%!     assert(model.sv, X(model.sv_index, :));
%!     assert(issorted(model.sv_index) && numel(unique(model.sv_index)) == rows(model.sv));
%!     n_sub = columns(model.alpha);
%!     assert(n_sub, 4 + 2 * strcmp(strategy{1}, 'one-vs-one'));
%!     [~, ~, decision] = skm_predict(model, Xnew);
%!     Znew = (Xnew - model.mu) ./ model.sigma;
%!     Zsv = (model.sv - model.mu) ./ model.sigma;
%!     for s = 1:n_sub
%!       [~, targets, rows_s] = sub_problem(model, X, c, s);
%!       own = model.sub_sv{s};
%!       assert(ismember(model.sv_index(own), rows_s));
%!       [~, in_rows] = ismember(model.sv_index(own), rows_s);
%!       [alpha, bias] = dense_model(Zsv(own, :), targets(in_rows), model.gamma, 3);
%!       assert(model.alpha(own, s), alpha, 1e-9 * max(abs(alpha)));
%!       assert(model.bias(s), bias, 1e-9 * max(abs(alpha)));
%!       others = true(rows(model.sv), 1);
%!       others(own) = false;
%!       assert(all(model.alpha(others, s) == 0));
%!       D = sum(Znew .^ 2, 2) + sum(Zsv(own, :) .^ 2, 2)' - 2 * (Znew * Zsv(own, :)');
%!       expected = model.bias(s) + exp(-model.gamma * D) * model.alpha(own, s);
%!       assert(decision(:, s), expected, 1e-12 * max(abs(expected)));
%!     end
%!   end
%! end

%!test
%! % Each sub-model is the trainer's own fit of its samples, bit for bit, and its
%! % values from the union of support vectors are those of its support vectors alone
%! % (in the order of model.sv): the zero weights of the others add +0 to every sum.
%! [X, c] = rings(300, 0.5);
%! c(1:5:end) = 4;
%! Xnew = X(1:7:end, :) + 0.1;
%! for strategy = {'one-vs-rest', 'one-vs-one'}
%!   model = skm_fit(X, c, 'Strategy', strategy{1}, 'Trainer', 'sampled', 'Seed', 4, 'Tol', 0.2);
%!   [~, ~, decision] = skm_predict(model, Xnew);
%!   for s = 1:columns(model.alpha)
%!     [Z, targets, rows_s] = sub_problem(model, X, c, s);
%!     [alpha, sv_index, ~, bias, info] = sampled_train(Z', targets, [], model.gamma, 10, 0.2, ...
%!                                                      struct('seed', 4, 'confirm_tol', true));
%!     own = model.sub_sv{s};
%!     assert(model.sv_index(own), rows_s(sv_index));
%!     assert(model.alpha(own, s), alpha);
%!     assert(model.bias(s), bias);
%!     assert(model.stop{s}, info.stop);
%!     assert(model.max_residual{s}, info.max_residual);
%!     by_row = sort(own);
%!     alone = kernel_predict(((Xnew - model.mu) ./ model.sigma)', ...
%!                            ((model.sv(by_row, :) - model.mu) ./ model.sigma)', [], [], ...
%!                            model.gamma, model.alpha(by_row, s), model.bias(s));
%!     assert(typecast(decision(:, s), 'uint64'), typecast(alone, 'uint64'));
%!   end
%! end

%!test
%! % The validation curve of every sub-model: row k + 1 is its error on its own held-out
%! % samples (a pair's classes for one-vs-one) at MaxSV = k, a sub-model that stopped
%! % earlier keeping its last value.
%! [X, c] = rings(400, 0.5);
%! c(1:4:end) = 4;
%! fit = 1:300;  held = 301:400;
%! for strategy = {'one-vs-rest', 'one-vs-one'}
%!   long = skm_fit(X(fit, :), c(fit), 'Strategy', strategy{1}, 'Tol', 0.3, ...
%!                  'Validation', {X(held, :), c(held)});
%!   sizes = cellfun(@numel, long.sub_sv);
%!   assert(size(long.validation_mse), [max(sizes) + 1, columns(long.alpha)]);
%!   for k = [1, 9, max(sizes)]
%!     short = skm_fit(X(fit, :), c(fit), 'Strategy', strategy{1}, 'Tol', 0.3, 'MaxSV', k);
%!     [~, ~, decision] = skm_predict(short, X(held, :));
%!     for s = 1:columns(long.alpha)
%!       [~, targets, rows_s] = sub_problem(short, X(held, :), c(held), s);
%!       assert(long.validation_mse(k + 1, s), mean((decision(rows_s, s) - targets) .^ 2), 1e-12);
%!     end
%!   end
%! end

%!test
%! % Which strategy: named, or 'auto' by the rule of the help; two classes and
%! % regression are one fit whatever is asked.
%! [X, c] = rings(300, 0.4);
%! four = c;  four(1:4:end) = 4;
%! assert(skm_fit(X, c, 'MaxSV', 5).strategy, 'shared');
%! assert(skm_fit(X, four, 'MaxSV', 5).strategy, 'one-vs-one');
%! [X_large, c_large] = rings(1001, 0.4);
%! assert(skm_fit(X_large(1:1000, :), c_large(1:1000), 'MaxSV', 5).strategy, 'shared');
%! assert(skm_fit(X_large, c_large, 'MaxSV', 5).strategy, 'one-vs-one');
%! assert(skm_fit(X, four, 'MaxSV', 5, 'Strategy', 'Shared').strategy, 'shared');
%! assert(skm_fit(X, c, 'MaxSV', 5, 'Strategy', 'one-vs-rest').strategy, 'one-vs-rest');
%! two = skm_fit(X, c > 1, 'MaxSV', 5, 'Strategy', 'one-vs-one');
%! assert({two.strategy, size(two.alpha)}, {'shared', [5, 1]});
%! assert(skm_fit(X, X(:, 1), 'MaxSV', 5).strategy, 'shared');
%! fail('skm_fit(X, X(:, 1), ''Strategy'', ''one-vs-one'')', 'Strategy ''one-vs-one'' needs class labels');
%! fail('skm_fit(X, c, ''Strategy'', ''pairs'')', 'Strategy must be ''auto'', ''shared'', ''one-vs-rest'' or ''one-vs-one'', got ''pairs''');

%!test
%! % Standardised, the model ignores the features' units (powers of two scale
%! % exactly) and leaves out a constant feature, whatever its value on new samples.
%! [X, c] = rings(300, 0.4);
%! model = skm_fit(X, c, 'MaxSV', 60);
%! scaled = skm_fit([4 * X(:, 1), 7 * ones(300, 1), X(:, 2) / 8], c, 'MaxSV', 60);
%! assert(scaled.features, [true, false, true]);
%! assert(scaled.sv_index, model.sv_index);
%! assert(scaled.alpha, model.alpha);
%! Xnew = X(1:40, :) + 0.1;
%! [~, score] = skm_predict(model, Xnew);
%! [~, score_scaled] = skm_predict(scaled, [4 * Xnew(:, 1), (1:40)', Xnew(:, 2) / 8]);
%! assert(score_scaled, score);
%! assert(model.gamma, 1 / (2 * var(reshape((X - mean(X)) ./ std(X), [], 1), 1)), 1e-15);
%! raw = skm_fit(X, c, 'Standardize', false, 'MaxSV', 5);
%! assert(raw.gamma, 1 / (2 * var(X(:), 1)), 1e-15);

%!test
%! % Features of any magnitude, up to both ends of the double range: scaled by powers
%! % of two they standardise to the same numbers, so the model and its scores are the
%! % same bits.  Only the third feature's values and mean overflow their difference
%! % (they lie near opposite ends of the range).
%! [X, c] = rings(300, 0.4);
%! X = [X, 2 * (c == 1) - 1];
%! scales = [2^-1000, 2^1000, 2^1023];
%! model = skm_fit(X, c, 'MaxSV', 60);
%! for trial = {scales, [1, 1, 2^1023]}
%!   wide = skm_fit(X .* trial{1}, c, 'MaxSV', 60);
%!   assert({wide.mu, wide.sigma}, {model.mu .* trial{1}, model.sigma .* trial{1}});
%!   assert({wide.sv_index, wide.alpha, wide.bias}, {model.sv_index, model.alpha, model.bias});
%!   [~, score] = skm_predict(model, X(1:50, :) + 0.1);
%!   [~, score_wide] = skm_predict(wide, (X(1:50, :) + 0.1) .* trial{1});
%!   assert(score_wide, score);
%! end
%! raw = skm_fit(X(:, 1:2) * 2^-500, c, 'Standardize', false, 'MaxSV', 5);
%! assert(raw.gamma, 2^1000 / (2 * var(reshape(X(:, 1:2)', [], 1), 1)));
%! fail('skm_fit([realmax; -realmax], [1; 2])', 'the standard deviation of feature 1 of X, 2.82843 x 2\^1023, is beyond the range of doubles; scale that feature of X');
%! fail('skm_fit(X * 2^1000, c, ''Standardize'', false)', 'the variance of the values of X, [0-9.]+ x 2\^2002, is beyond the range of doubles, and so is the default Gamma');
%! fail('skm_fit(ones(3, 2) * 1e300, [1; 2; 1])', 'every feature of X is constant over its 3 samples');

%!test
%! % The validation curve: row k + 1 is the error of the model that MaxSV = k gives,
%! % whose selections are the first k of the longer fit.
%! [X, c] = rings(400, 0.5);
%! fit = 1:300;  held = 301:400;
%! T = 2 * (c(held) == 1:3) - 1;
%! for trainer = {'greedy', 'sampled'}
%!   long = skm_fit(X(fit, :), c(fit), 'Trainer', trainer{1}, 'Tol', 1e-3, ...
%!                  'Validation', {X(held, :), c(held)});
%!   assert(size(long.validation_mse), [rows(long.sv) + 1, 3]);
%!   for k = [1, 7, 50]
%!     short = skm_fit(X(fit, :), c(fit), 'Trainer', trainer{1}, 'Tol', 1e-3, 'MaxSV', k);
%!     assert(short.stop, 'max_sv');
%!     assert(short.sv_index, long.sv_index(1:k));
%!     [~, score] = skm_predict(short, X(held, :));
%!     assert(long.validation_mse(k + 1, :), mean((score - T) .^ 2), 1e-12);
%!   end
%! end

%!test
%! % The sampled trainer repeats itself for a seed, whatever the threads, and moves
%! % no generator of the host.
%! [X, c] = rings(500, 0.5);
%! state = {rand('state'), randn('state')};
%! a = skm_fit(X, c, 'Trainer', 'sampled', 'Seed', 7, 'Threads', 1, 'MaxSV', 80);
%! b = skm_fit(X, c, 'Trainer', 'sampled', 'Seed', 7, 'Threads', 3, 'MaxSV', 80);
%! d = skm_fit(X, c, 'Trainer', 'sampled', 'Seed', 8, 'MaxSV', 80);
%! assert({rand('state'), randn('state')}, state);
%! assert(b.sv_index, a.sv_index);
%! assert(b.alpha, a.alpha);
%! assert(a.seed, 7);
%! assert(! isequal(d.sv_index, a.sv_index));

%!test
%! % Defaults and where selection stops.
%! [X, c] = rings(200, 0.2);
%! model = skm_fit(X, c);
%! assert({model.trainer, model.cost, model.tol, model.max_sv, model.seed}, {'greedy', 10, 0.5, Inf, []});
%! assert(skm_fit(X, c, 'Tol', 1e-9, 'Cost', 1e6).stop, 'all selected');
%! assert(skm_fit(X, c, 'Tol', 10).stop, 'tol');
%! y = 5 * X(:, 1) + 2;
%! regression = skm_fit(X, y);
%! assert(regression.task, 'regression');
%! assert(regression.tol, 0.1 * std(y), 1e-15);
%! assert(skm_fit(X, c, 'Task', 'regression').task, 'regression');
%! assert(skm_fit(X, X(:, 1) > 0, 'Trainer', 'Sampled').trainer, 'sampled');

%!test
%! % The default Tol of regression follows the targets at every scale (powers of two
%! % scale it exactly), down to targets near the smallest doubles; targets are
%! % constant when their values are equal, whatever their magnitude.
%! [X, c] = rings(200, 0.2);
%! Y = [sin(X(:, 1)), 3 * X(:, 2)];
%! tol = skm_fit(X, Y, 'MaxSV', 1).tol;
%! assert(tol, 0.1 * max(std(Y)));
%! for e = [-1000, -200, 200, 1000]
%!   assert(skm_fit(X, Y * 2^e, 'MaxSV', 1).tol, tol * 2^e);
%! end
%! tiny = skm_fit(X, Y(:, 1) * 1e-300, 'MaxSV', 3);
%! assert(tiny.tol > 0 && tiny.tol < 1e-300);
%! fail('skm_fit(X, ones(200, 1) * 1e-300)', '^skm_fit: the targets are constant, so no Tol follows from them; give Tol$');
%! assert(skm_fit(X, repmat([-1; 1], 100, 1) * realmax, 'MaxSV', 1, 'Task', 'regression').tol, 0.1 * sqrt(200 / 199) * realmax, -1e-15);
%! fail('skm_fit(X, [4.9e-324; zeros(199, 1)])', ['^skm_fit: the targets differ so little that the ' ...
%!      'default Tol, 0.1 times their standard deviation, is below the smallest double; give Tol$']);

%!test
%! % A setting is a number of any real class, full or sparse, kept as the full double
%! % of the same value: the model is that of the double settings, and skm_predict
%! % takes it.  What is no number, or no double's number, is refused alike.
%! [X, c] = rings(150, 0.3);
%! plain = skm_fit(X, c, 'Gamma', 0.5, 'Cost', 4, 'Tol', 0.25, 'MaxSV', 20, 'Seed', 3, 'Trainer', 'sampled', 'Threads', 2);
%! for kind = {@single, @int32, @sparse, @uint8}
%!   as = kind{1};
%!   model = skm_fit(X, c, 'Gamma', as(0.5 * (func2str(as)(1) != 'i' && func2str(as)(1) != 'u') + ...
%!                                     2 * (func2str(as)(1) == 'i' || func2str(as)(1) == 'u')), ...
%!                   'Cost', as(4), 'MaxSV', as(20), 'Seed', as(3), 'Trainer', 'sampled', 'Threads', as(2), 'Tol', 0.25);
%!   for field = {'gamma', 'cost', 'max_sv', 'seed'}
%!     assert(class(model.(field{1})), 'double');
%!     assert(! issparse(model.(field{1})));
%!   end
%!   skm_predict(model, X);
%! end
%! again = skm_fit(X, c, 'Gamma', single(0.5), 'Cost', int8(4), 'Tol', sparse(0.25), 'MaxSV', uint16(20), ...
%!                 'Seed', int64(3), 'Trainer', 'sampled', 'Threads', single(2));
%! assert(rmfield(again, 'seconds'), rmfield(plain, 'seconds'));
%! for given = {true, '1', 1i, {1}, int64(2^53) + 1, sparse(-1), @sin}
%!   try
%!     skm_fit(X, c, 'Gamma', given{1});
%!     error('Gamma %s was taken', class(given{1}));
%!   catch err
%!     assert(err.identifier, 'skm:gamma');
%!     assert(! isempty(strfind(err.message, [', got ' shown_text(given{1})])), err.message);
%!   end
%! end

%!test
%! % Validation is judged before any work on X: its error comes before the one that
%! % standardising these samples would raise.
%! fail('skm_fit(ones(4, 2), [1; 2; 1; 2], ''Validation'', {ones(2, 3), [1; 2]})', ...
%!      'the validation samples have 3 features, X has 2');
%! fail('skm_fit(ones(4, 2), [1; 2; 1; 2], ''Validation'', {ones(2, 2), [1; 7]})', ...
%!      'yv holds the label 7 \(element 2\), which is not among the training labels');
%! % Labels are counted by rows for char, and targets judged before they are reshaped,
%! % so that a function handle among them is refused, never called.
%! fail('skm_fit([1; 2; 3; 4], [''a''; ''b''; ''a''; ''b''], ''Validation'', {(1:4)'', [''ab''; ''ba'']})', ...
%!      '4 validation samples but 2 validation labels');
%! called = @(varargin) error('test:called', 'the handle ran');
%! fail('skm_fit([1; 2; 3; 4], [0.1; 0.7; 0.2; 0.5], ''Validation'', {[1; 2], called})', ...
%!      'the validation targets must be 2 x 1 real numbers, got a function_handle');

%!test
%! % A fit that stops at a NaN residual (a Cost so small that 0.5/Cost is beyond the
%! % doubles) warns, by identifier; its model is still one that skm_predict takes.
%! [X, c] = rings(120, 0.3);
%! c(1:4:end) = 4;
%! for strategy = {'shared', 'one-vs-one'}
%!   lastwarn('', '');
%!   warning('off', 'backtrace', 'local');
%!   evalc('model = skm_fit(X, c, ''Cost'', 1e-310, ''Strategy'', strategy{1});');
%!   [msg, id] = lastwarn();
%!   assert(id, 'skm:nanResidual');
%!   assert(! isempty(strfind(msg, 'ended at a residual of NaN: the kernel system left the range of doubles')), msg);
%!   skm_predict(model, X);
%! end
%! lastwarn('', '');
%! skm_fit(X, c, 'MaxSV', 5);
%! assert(lastwarn(), '');

%!test
%! % Verbose: what is fitted and how, the trainer's last progress line, the model.
%! [X, c] = rings(200, 0.2);
%! text = evalc('skm_fit(X, c, ''Verbose'', true, ''MaxSV'', 7, ''Threads'', 2);');
%! lines = strsplit(strtrim(text), "\n");
%! assert(lines{1}, 'skm_fit: 200 samples, 2 of 2 features used; 3 classes, 3 output(s)');
%! assert(lines{2}, sprintf('skm_fit: greedy trainer, gamma %.4g, cost 10, tol 0.5, max_sv 7, 2 threads', ...
%!                          skm_fit(X, c, 'MaxSV', 1).gamma));
%! assert(regexp(lines{end - 1}, '^greedy_train: 7/7 selected \(max_sv\), residual .* \(tol 0.5\), .*; stopped: max_sv$'), 1);
%! assert(regexp(lines{end}, '^skm_fit: a model of 7 support vectors, [0-9.]+ MB; skm_summary\(model\) describes it$'), 1);

%!test
%! % Options by name in any case, or in structs, the later ones winning.
%! [X, c] = rings(100, 0.2);
%! model = skm_fit(X, c, struct('gamma', 0.5, 'Cost', 2), 'COST', 3, 'maxsv', 4);
%! assert({model.gamma, model.cost, rows(model.sv)}, {0.5, 3, 4});

%!test
%! % Messages name what was given.
%! X = [0, 0; 1, 1; 2, 0; 3, 1];  y = [1; 1; 2; 2];
%! fail('skm_fit(X, [1; 2])', 'y holds 2 labels \(size \[2 1\]\) but X has 4 samples');
%! fail('skm_fit(X, y, ''Gamma'', -1)', 'Gamma must be a positive finite scalar, or \[\] for the default, got double -1');
%! fail('skm_fit(X, y, ''Gama'', 1)', 'unknown option ''Gama''; the options are Trainer, Gamma');
%! fail('skm_fit([0, NaN; 1, 2], [1; 2])', 'X\(1, 2\) is NaN');
%! fail('skm_fit(X, [3; 3; 3; 3])', 'a single class \(3\)');
%! fail('skm_fit(X, y, ''Validation'', {X, [1; 2; 5; 1]})', 'yv holds the label 5 \(element 3\), which is not among');

%!test
%! % Whole numbers read as labels warn when they look like counts or rounded
%! % targets; Task decides without a warning.  A target that is not finite is named.
%! x = (1:40)';
%! counts = round(10 + 5 * sin(x));   % 11 values, the extremes rare
%! warning('off', 'backtrace', 'local');
%! lastwarn('', '');
%! evalc('model = skm_fit(x, counts, ''MaxSV'', 2);');
%! assert(model.task, 'classification');
%! [msg, id] = lastwarn();
%! assert(id, 'skm:taskGuess');
%! assert(! isempty(strfind(msg, '11 distinct whole numbers')));
%! assert(! isempty(strfind(msg, '''Task'', ''regression''')));
%! cases = {counts, 'Task', 'regression'; counts, 'Task', 'classification'; mod(x, 6), 'Task', 'auto'};
%! for k = 1:rows(cases)
%!   lastwarn('', '');
%!   skm_fit(x, cases{k, :}, 'MaxSV', 2);
%!   assert(lastwarn(), '');
%! end
%! y = mod(x, 3);
%! labels = {'NaN', 'Inf', '-Inf'};
%! for k = 1:3
%!   y(17) = str2double(labels{k});
%!   fail('skm_fit(x, y)', ['the label y\(17\) is ' labels{k} ', and the other values of y are whole numbers, read as class labels: every label must be finite; label that sample or leave it out']);
%! end
%! y(17) = NaN;
%! fail('skm_fit(x, y, ''Task'', ''classification'')', 'y\(17\) is NaN: every class label must be a value');
%! fail('skm_fit(x, [x, 1 ./ (x - 3)])', 'y\(3, 2\) is Inf: every regression target must be finite$');
%! fail('skm_fit(x, sin(x), ''Validation'', {x(1:3), [1; NaN; 2]})', 'the validation target yv\(2, 1\) is NaN: every target must be finite');
%! fail('skm_fit(x, mod(x, 3) + 2i)', 'regression targets must be a real numeric vector or matrix, got a complex double of size \[40 1\]');
%! fail('skm_fit(x, sin(x), ''Validation'', {x(1:2), [1; 2i]})', 'the validation targets must be 2 x 1 real numbers, got complex double \[1\+0i;0\+2i\]');

%!shared X, y
%! X = [0, 0; 1, 1; 2, 0; 3, 1];  y = [1; 1; 2; 2];
%!error id=skm:notEnoughInputs skm_fit(X)
%!error id=skm:samples skm_fit([0, NaN; 1, 2], [1; 2])
%!error id=skm:samples skm_fit({1, 2}, [1; 2])
%!error id=skm:samples skm_fit(ones(3, 2), [1; 2; 1])
%!error id=skm:samples skm_fit(ones(1, 4), y)
%!error id=skm:labels skm_fit(X, [1; 2])
%!error id=skm:labels skm_fit(X, {'a', 'b', 3, 'a'})
%!error id=skm:classes skm_fit(X, [3; 3; 3; 3])
%!error id=skm:targets skm_fit(X, [0.5; 0.25])
%!error id=skm:targets skm_fit(X, 0.5 * ones(4, 1))
%!error id=skm:unknownOption skm_fit(X, y, 'Gama', 1)
%!error id=skm:optionValue skm_fit(X, y, 'Gamma')
%!error id=skm:option skm_fit(X, y, 3)
%!error id=skm:gamma skm_fit(X, y, 'Gamma', -1)
%!error id=skm:cost skm_fit(X, y, 'Cost', 0)
%!error id=skm:strategy skm_fit(X, y, 'Strategy', 'pairs')
%!error id=skm:strategy skm_fit(X, X(:, 1) / 3, 'Strategy', 'one-vs-rest')
%!error id=skm:validation skm_fit(X, y, 'Validation', X)
%!error id=skm:validation skm_fit(X, y, 'Validation', {ones(2, 3), [1; 2]})
%!error id=skm:validation skm_fit(X, y, 'Validation', {X, [1; 2]})
%!error id=skm:labels skm_fit(X, y, 'Validation', {X, [1; 2; 5; 1]})

%!demo
%! % Three classes on rings: fit with the defaults, accuracy on held-out samples.
%! t = (1:1500)';  c = mod(t, 3) + 1;
%! X = [c .* cos(t), c .* sin(t)] + 0.4 * [sin(7 * t), cos(11 * t)];
%! train = mod(t, 5) > 0;  test = ~train;
%! model = skm_fit(X(train, :), c(train));
%! skm_summary(model)
%! accuracy = mean(skm_predict(model, X(test, :)) == c(test))
