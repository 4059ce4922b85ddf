function [best, results, model, fold, curves] = skm_tune(X, y, varargin)
% SKM_TUNE  Choose Gamma, Cost and the model size of SKM_FIT by cross-validation.
%
%   best = skm_tune(X, y)
%   [best, results, model, fold, curves] = skm_tune(X, y, Name, Value, ...)
%
%   Tunes the model that SKM_FIT fits: the Strategy of its rule (one model per pair
%   of classes from four classes on, SKM_FIT's help) and the Trainer of its largest
%   fit on all samples, for every part and for the refit alike.  Splits the samples
%   into parts (SKM_FOLDS: stratified by class for labels, or as given by Folds) and,
%   for every Gamma and Cost of the grid and every part, fits that model on the other
%   parts, standardised on their samples exactly as SKM_FIT would be.
%
%   One-vs-one and one-vs-rest: every (part, setting, sub-model) is one element of a
%   batch call of the trainer, the sub-models fitted to Tol (or MaxSV) on their own
%   samples exactly as SKM_FIT fits them, and a part's score is the held-out labels
%   that their model gets wrong (the pairs' votes and tie rule of SKM_PREDICT, or the
%   largest value), pooled over the parts; best.MaxSV is MaxSV.
%
%   One shared basis (three classes up to 1000 samples, two classes, regression):
%   each fit holds its part out as its validation set.  A fit's validation curve gives
%   the score on the held-out part of the model of every size k, which is exactly
%   the model that a fit with MaxSV = k returns; so one fit per part and setting
%   scores every size at once.  The score is the error rate (the fraction of
%   held-out samples classified wrongly) for labels, the mean squared error (over
%   outputs and held-out samples) for regression.  The curves of the parts are
%   averaged, weighted by their sizes, and the setting and size of the smallest
%   averaged score win (the first among equals, in the order of the grid with Cost
%   varying fastest, and the smallest size).
%
%   A fit stops early once its held-out mean squared error has not improved for
%   Patience selections: for labels too, since their error rate can stay flat for
%   hundreds of selections and then fall again.  The curve of a fit that stopped by Tol (or MaxSV, or the capacity) holds its final
%   score for every larger size, the model being the same; a curve cut by Patience
%   says nothing beyond its end, so the averaged curve of a setting ends where the
%   shortest cut curve of its parts ends.
%
%   The size for all samples: the fit to Tol where the averaged curve ends within one
%   held-out sample's error (for mse, a thousandth) of its minimum, else the best
%   size times n over a part's training samples, since a model of more samples is
%   still improving where one of fewer reached its best.
%
%   The work is one task list in a fixed order, part by part, setting by setting
%   (Cost fastest), sub-model by sub-model; it goes to the trainer in calls of one
%   part and one Gamma's Costs (on a Cluster, runs of a worker's share), every call a
%   batch (the held-out samples as column numbers of the same standardised samples,
%   nothing copied per setting) that runs as many fits at once as Threads and the
%   memory allow, tiny fits on one thread.  The scores are sums over the parts in
%   their order, so the choice, the scores and the refit are the same bits wherever
%   the calls run.  The parts come from Seed alone:
%   the host's random generators are neither used nor moved, and the same call
%   gives the same parts and the same result, on any number of threads and on a
%   Cluster.
%
%   Inputs
%     X, y  samples (rows) and labels or targets, as for SKM_FIT.
%     options as name/value pairs or structs of them:
%       Gamma     the kernel widths to try.  Default: the default of SKM_FIT on all
%                 of X times 2.^(-2:2).
%       Cost      the costs to try.  Default [1, 10, 100].
%       Folds     the number of parts, 2 or more (default 5), or an n-vector of
%                 part numbers, one per sample (any whole numbers; a part is the
%                 samples of one number).  Every training part must hold every class.
%       Patience  stop a fit once its held-out mean squared error has not improved
%                 for this many selections; Inf fits every curve to Tol, MaxSV or
%                 the capacity.  Default 200: with it the chosen setting, size and
%                 score are those of the full curves on iris, wine, breast cancer,
%                 digits and diabetes (the default grid, five folds) and on 2500
%                 and 4435 Fashion-MNIST images, while 100 misses on diabetes.
%       Seed      makes the parts, and is the Seed of the sampled trainer's fits.
%                 Default 1.
%       Verbose   true: a line after every call from the start (fits done of the
%                 total, the time so far and left, the best score so far, which
%                 never goes up) and a summary of the grid at the end; false:
%                 nothing.  Default []: the same, once the run has taken 3 seconds.
%       Cluster   where the fits run: [] (default) here; 'parfor': MATLAB's parfor
%                 over the pool the user has opened (a plain loop in Octave); or a
%                 connections object of Octave's parallel package (pconnect), whose
%                 servers must have the toolbox's trainers on their path.  The fits
%                 then go in chunks, each one batch call on one thread with its
%                 part's samples, as many chunks as the workers can take at once.
%                 Every reply is judged as data before it is used: only the struct
%                 array that the trainer returns, of exactly its fields, plain
%                 doubles of the expected sizes and values and a stop reason of the
%                 trainer's own; anything else, a function handle or an object
%                 among it, is refused with skm:reply and nothing of it runs here.
%                 What is sent is built here alone (the trainer's name and numbers).
%                 Trust: use pconnect servers on a trusted, isolated network only.
%                 Debian's octave-parallel 4.0.1 is built without TLS, so its
%                 servers (pserver) take connections without authentication or
%                 encryption, listen on every address of their machine (ports 12501
%                 and 12502) and run any command that any client sends them, as the
%                 user who started them: anyone who can reach those ports can run
%                 programs there, read and change that user's files, read the
%                 samples sent, and send back replies that pass the checks above
%                 but hold false scores, so that a wrong setting wins.  The checks
%                 keep a server's reply from running code in this session; they
%                 cannot make its numbers true.
%                 'slurm': every part's fits as one chunk, the chunks as the tasks of
%                 one Slurm job array (sbatch from the PATH), each task octave-cli
%                 (MATLAB: matlab -batch) from the nodes' PATH on the threads Slurm
%                 gives it (--cpus-per-task); this session shows the tasks finished
%                 (unless Verbose is false), waits and reads the fits back, the same
%                 bits as here (README.md, "Tuning on a Slurm cluster").  Ctrl-C
%                 cancels the array.  A task that fails raises skm:clusterTask with
%                 its node's error; the same call with the same ClusterDir then
%                 submits only the chunks that have no record.
%       ClusterDir  with 'slurm': the folder for the inputs, records and logs, which
%                 every node must read and write under the same name (a shared file
%                 system); a new folder, or one that skm_tune made.  Default: a new
%                 folder skm_slurm_<date>_<time>_<tag> under the current one.
%       ClusterArgs with 'slurm': a cell array of sbatch options, each one argument,
%                 e.g. {'--partition=short', '--time=0:30:00', '--mem=4G', '-c', '4'}.
%       ClusterKeep with 'slurm': true keeps the folder after every record is read;
%                 default false removes it then (a failed run always keeps it).
%       ClusterTasks with 'slurm': how many array tasks (at most one per chunk);
%                 default [], as many as give each about a minute of fits by an
%                 estimate from the samples and selections of its fits.
%       Strategy  as for SKM_FIT (default 'auto', SKM_FIT's rule), for every fit and
%                 the refit.
%       Trainer, Tol, MaxSV, Standardize, Threads, Task
%                 as for SKM_FIT, for every fit (the default Trainer that of SKM_FIT
%                 on all samples, each part's default Tol from its training
%                 samples); MaxSV caps the sizes tried.  Threads here is how many
%                 fits of a call run at once (default: the CPUs this process may use,
%                 at most one per fit of a batch call; a call's last fits take the
%                 threads the others left); the final model's fit takes Threads as
%                 SKM_FIT does.
%
%   A grid's values, Patience and Folds follow skm_fit's rule for a setting: a real
%   number of any class, full or sparse, is taken as the full double of its value.
%   When no fit of a setting selects a support vector (a Tol at or above the largest
%   residual of the model without one, on every part), no size can be scored and
%   the call raises skm:tol.
%
%   Outputs
%     best     struct with fields Gamma, Cost, MaxSV (the size for all samples),
%              Strategy and Trainer, what was tuned: options for SKM_FIT as they
%              are, so skm_fit(X, y, best) refits the model that was scored.
%     results  struct of the grid, small enough to read at a glance: gamma (G x 1)
%              and cost (1 x C), the values tried; score (G x C), the smallest
%              averaged score of each setting; max_sv (G x C), the size where it
%              falls (a part's; MaxSV for sub-models); cut (G x C), how many parts'
%              fits Patience stopped; scored_by,
%              'error_rate' or 'mse'; seconds, the wall time of the fits.
%     model    a model fitted on all samples with the chosen settings, if asked for.
%     fold     n x 1, the part that held out each sample.
%     curves   G x C cell: the averaged score of each setting, row k + 1 for size k
%              (sub-models: the one score of their fits to Tol).
%
%   Example: tuned settings on three rings, accuracy on held-out samples
%     t = (1:600)';  c = mod(t, 3) + 1;
%     X = [c .* cos(t), c .* sin(t)] + 0.5 * [sin(7 * t), cos(11 * t)];
%     train = mod(t, 4) > 0;  test = ~train;
%     [best, results, model] = skm_tune(X(train, :), c(train), 'Cost', [1, 10]);
%     best
%     accuracy = mean(skm_predict(model, X(test, :)) == c(test))
%
%   See also SKM_FIT, SKM_PREDICT.

  if nargin < 2
    error('skm:notEnoughInputs', 'skm_tune: expected at least X and y, got %d input(s)', nargin);
  end
  X = check_samples(X, 'X', 'skm_tune');
  n = size(X, 1);
  fit = fit_defaults().options;
  defaults = struct('Gamma', [], 'Cost', [1, 10, 100], 'Folds', 5, 'Patience', 200, 'Seed', fit.Seed, ...
                    'Verbose', [], 'Cluster', [], 'Trainer', fit.Trainer, 'Tol', fit.Tol, ...
                    'MaxSV', fit.MaxSV, 'Standardize', fit.Standardize, 'Threads', fit.Threads, ...
                    'Task', fit.Task, 'Strategy', fit.Strategy, 'ClusterDir', '', 'ClusterArgs', {{}}, ...
                    'ClusterKeep', false, 'ClusterTasks', []);
  opts = check_tune_options(parse_options(defaults, varargin, 'skm_tune'), defaults);
  slurm = slurm_settings(opts, 'skm_tune');
  fit_opts = struct('Tol', opts.Tol, 'Standardize', opts.Standardize, 'Threads', opts.Threads, ...
                    'Seed', opts.Seed, 'Task', opts.Task);

  % The targets and classes as skm_fit reads them: every training part holds every
  % class, so its targets are these rows.
  [T, task, classes] = read_targets(y, n, opts.Task, 'skm_tune');
  fit_opts.Task = task;   % decided once: the final fit neither guesses nor warns again
  if strcmp(task, 'classification')
    code = class_codes(classes, y, 'y', 'skm_tune');
    scored_by = 'error_rate';
  else
    code = ones(n, 1);
    scored_by = 'mse';
  end
  % What skm_fit would fit on all samples, for every part and the refit alike: the
  % strategy, and the trainer of its largest fit on all samples (a part's smaller
  % fits would otherwise take another trainer near its threshold).
  strategy = class_strategy(opts.Strategy, task, size(T, 2), n, 'skm_tune');
  if isempty(opts.Trainer)
    opts.Trainer = default_trainer(largest_fit(strategy, T));
  end
  fold = fold_parts(opts.Folds, code, opts.Seed, 'skm_tune');
  parts = unique(fold);
  if isempty(opts.Gamma)
    whole = standardisation(struct(), X, opts.Standardize, 'skm_tune');
    opts.Gamma = grid_values(default_gamma(kernel_samples(whole, X), 'skm_tune') * 2 .^ (-2:2), 'Gamma');
  end

  gammas = opts.Gamma(:);
  costs = opts.Cost(:)';
  [C, G] = meshgrid(costs, gammas);
  G = reshape(G', [], 1);   % Cost varies fastest
  C = reshape(C', [], 1);
  n_settings = numel(G);
  n_parts = numel(parts);
  task_list = struct('strategy', strategy, 'pairs', zeros(0, 2), 'targets', T);
  if strcmp(strategy, 'one-vs-one')
    task_list.pairs = nchoosek(1:size(T, 2), 2);
    task_list.targets = double(code == task_list.pairs(:, 2)') - double(code == task_list.pairs(:, 1)');
  end
  % Here a part's fits go in a few calls, one run of settings (a Gamma's Costs) each,
  % so that progress shows early; on a cluster in runs of a worker's share, one thread
  % each.
  if isempty(opts.Cluster)
    per_chunk = min(n_settings, numel(costs));
    threads = opts.Threads;
  else
    per_chunk = min(n_settings, max(1, floor(n_parts * n_settings / cluster_slots(opts.Cluster))));
    threads = 1;
  end
  chunks = cell(0, 1);
  for f = 1:n_parts
    chunks = [chunks; part_chunks(f, fold == parts(f), X, task_list, G, C, scored_by, opts, per_chunk, threads)]; %#ok<AGROW>
  end
  n_fits = sum(cellfun(@(c) numel(c.opts.batch), chunks));

  % curve{f, s}: the held-out score of part f and setting s times the part's size (a
  % curve over the model's size for one shared basis, the score of the fits to Tol of
  % the sub-models otherwise).
  curve = cell(n_parts, n_settings);
  cut = false(n_parts, n_settings);
  held = accumarray(lookup_part(parts, fold), 1);
  started = tic;
  progress = tune_progress(opts.Verbose, n_fits);
  shown_best = struct('gamma', NaN, 'cost', NaN, 'max_sv', 0, 'score', Inf, 'scored_by', scored_by);
  if isequal(opts.Verbose, true)
    fprintf(['skm_tune: %d samples, %s, %s (%s trainer), %d parts x %d settings (%d gamma x %d cost) = ' ...
             '%d fits in %d call(s)\n'], n, task, strategy, opts.Trainer, n_parts, n_settings, numel(gammas), ...
            numel(costs), n_fits, numel(chunks));
  end
  if isempty(opts.Cluster)
    done = 0;
    for k = 1:numel(chunks)
      need = memory_refusal(chunks{k}.trainer, chunks{k}.X, chunks{k}.Y, chunks{k}.opts, 'skm_tune');
      if isequal(opts.Verbose, true) && need.at_once < need.asked_at_once
        fprintf('skm_tune: %d fits at once, not %d: the memory holds no more\n', need.at_once, need.asked_at_once);
      end
      record(chunks{k}, fit_chunks(chunks(k), []));
      done = done + numel(chunks{k}.opts.batch);
      progress = tune_progress(progress, done, best_so_far());
    end
  else
    fits = fit_chunks(chunks, opts.Cluster, slurm);
    for k = 1:numel(chunks)
      record(chunks{k}, fits(k));
    end
    progress = tune_progress(progress, n_fits, best_so_far());
  end
  seconds = toc(started);

  curves = cell(numel(costs), numel(gammas));   % filled by setting, then transposed
  score = zeros(n_settings, 1);
  max_sv = zeros(n_settings, 1);
  for s = 1:n_settings
    curves{s} = pooled(curve(:, s), cut(:, s)) / n;
    [score(s), max_sv(s)] = setting_score(curves{s}, G(s), C(s));
  end
  [~, s] = min(score);
  best = struct('Gamma', G(s), 'Cost', C(s), 'MaxSV', refit_size(max_sv(s), curves{s}, cut(:, s)), ...
                'Strategy', strategy, 'Trainer', opts.Trainer);
  grid_shape = [numel(costs), numel(gammas)];
  results = struct('gamma', gammas, 'cost', costs, 'score', reshape(score, grid_shape)', ...
                   'max_sv', reshape(max_sv, grid_shape)', 'cut', reshape(sum(cut, 1), grid_shape)', ...
                   'scored_by', scored_by, 'seconds', seconds);
  curves = curves';
  warn_on_edge(best, gammas, costs);
  if progress.shown
    print_summary(results, best, n_parts);
  end
  if nargout > 2
    model = skm_fit(X, y, fit_opts, best);
  end

  function record(chunk, fits)
    % The scores of one chunk's fits, each times its part's size.
    per_setting = numel(fits{1}) / numel(chunk.settings);
    for b = 1:numel(chunk.settings)
      own = fits{1}((b - 1) * per_setting + (1:per_setting));
      if strcmp(strategy, 'shared')
        if strcmp(scored_by, 'error_rate')
          points = 1 - own.validation_accuracy;
        else
          points = mean(own.validation_mse, 2);
        end
        points = points * held(chunk.part);
        cut(chunk.part, chunk.settings(b)) = strcmp(own.stop, 'patience');
      else
        points = wrong_votes(chunk, own, G(chunk.settings(b)));
      end
      curve{chunk.part, chunk.settings(b)} = points;
    end
  end

  function wrong = wrong_votes(chunk, own, gamma)
    % The held-out samples that the sub-models' labels miss: their union of support
    % vectors and their weights, as skm_fit keeps them, evaluated as skm_predict
    % evaluates them.
    index = unique(vertcat(zeros(0, 1), own.sv_index));
    position = zeros(size(chunk.X, 2), 1);
    position(index) = 1:numel(index);
    alpha = zeros(numel(index), numel(own));
    for j = 1:numel(own)
      alpha(position(own(j).sv_index), j) = own(j).alpha;
    end
    out = chunk.held_out;
    Zheld = chunk.X(:, out);
    decision = kernel_predict(Zheld, chunk.X(:, index), [], [], gamma, alpha, [own.bias], ...
                              struct('threads', machine_cores(numel(out) * numel(index) / 1e6)));
    if strcmp(strategy, 'one-vs-one')
      label = pair_votes(decision, task_list.pairs, size(T, 2));
    else
      [~, label] = max(decision, [], 2);
    end
    wrong = sum(label ~= code(out));
  end

  function [score, size_at] = setting_score(points, gamma, cost)
    % The smallest score of a setting's curve and the size where it falls; the score
    % of its sub-models' fits to Tol (size: MaxSV).
    if ~strcmp(strategy, 'shared')
      [score, size_at] = deal(points(1), opts.MaxSV);
      return;
    end
    if numel(points) < 2
      error('skm:tol', ['skm_tune: no fit of gamma %g and cost %g selected a support vector: on every ' ...
                        'part the largest residual of the model without one is already below Tol %s, ' ...
                        'so no model size can be scored; give a smaller Tol'], gamma, cost, mat2str(opts.Tol));
    end
    [score, size_at] = min(points(2:end));
  end

  function max_sv = refit_size(size_at, points, cut)
    % The size for all samples: where the averaged curve of the parts' fits to Tol is
    % within noise of its minimum at its end (its last point, one held-out sample's
    % error or a thousandth of the minimum's mse from it), the fit to Tol; else the
    % part's size in proportion to the samples, since a model of all samples is
    % still improving where one of a part reached its best.
    if ~strcmp(strategy, 'shared')
      max_sv = opts.MaxSV;
      return;
    end
    lowest = points(size_at + 1);
    if strcmp(scored_by, 'error_rate')
      noise = 1 / n;
    else
      noise = 1e-3 * lowest;
    end
    if ~any(cut) && points(end) <= lowest + noise
      max_sv = opts.MaxSV;
    else
      max_sv = min(opts.MaxSV, round(size_at * n / (n - n / n_parts)));
    end
  end

  function best = best_so_far()
    % The setting of the smallest score over the parts scored so far; a score shown
    % is never followed by a larger one.
    best = shown_best;
    for t = 1:n_settings
      scored = ~cellfun(@isempty, curve(:, t));
      if any(scored)
        points = pooled(curve(scored, t), cut(scored, t)) / sum(held(scored));
        if numel(points) < 2 && strcmp(strategy, 'shared')
          continue;
        end
        [value, size_at] = setting_score(points, G(t), C(t));
        if value < best.score
          best = struct('gamma', G(t), 'cost', C(t), 'max_sv', size_at, 'score', value, ...
                        'scored_by', scored_by);
        end
      end
    end
    shown_best = best;
  end
end

function opts = check_tune_options(opts, defaults)
  % What skm_fit would refuse is refused before the first fit.
  opts = check_options(opts, defaults, 'skm_tune');
  if ~(isempty(opts.Cluster) && isnumeric(opts.Cluster)) && ~isequal(opts.Cluster, 'parfor') && ...
     ~isequal(opts.Cluster, 'slurm') && ~isa(opts.Cluster, 'pconnections')
    error('skm:cluster', ['skm_tune: Cluster must be [], ''parfor'', ''slurm'' or the connections of the ' ...
                          'parallel package''s pconnect, got %s'], shown(opts.Cluster));
  end
  if ~(isempty(opts.Gamma) && (isnumeric(opts.Gamma) || ischar(opts.Gamma)))
    opts.Gamma = grid_values(opts.Gamma, 'Gamma');
  else
    opts.Gamma = [];
  end
  opts.Cost = grid_values(opts.Cost, 'Cost');
  opts.Strategy = class_strategy(opts.Strategy, 'skm_tune');
end

function values = grid_values(given, name)
  % A grid's values as full doubles (SETTING_VALUE's rule).
  [values, ok] = setting_value(given);
  if ~ok || isempty(values) || ~isvector(values) || ~all(isfinite(values)) || ~all(values > 0)
    error(['skm:' lower(name)], 'skm_tune: %s must be a vector of positive finite values, got %s', ...
          name, shown(given));
  end
end

function index = lookup_part(parts, fold)
  [~, index] = ismember(fold, parts);
end

function chunks = part_chunks(f, held, X, task_list, G, C, scored_by, opts, per_chunk, threads)
  % The fits of part f as calls of the trainer, in the task list's order: runs of
  % settings, and for each setting its sub-models in skm_fit's order.  The part's
  % samples are standardised on its training samples, as skm_fit standardises them.
  % One shared basis is fitted with the part held out as its validation set, which
  % scores every size; sub-models are fitted to Tol on their own training samples
  % and scored by the labels of their union on the held-out samples.
  train = find(~held);
  m = standardisation(struct(), X(train, :), opts.Standardize, 'skm_tune');
  tol = opts.Tol;
  T = task_list.targets;
  if isempty(tol)
    tasks = struct('error_rate', 'classification', 'mse', 'regression');
    tol = default_tol(T(train, :), tasks.(scored_by), 'skm_tune', 'the targets on the training samples of a part');
  end
  job = struct('samples', train, 'outputs', [], 'validation', [], 'gamma', 0, 'cost', 0);
  if isfinite(opts.MaxSV)
    job.max_sv = opts.MaxSV;
  end
  shared = strcmp(task_list.strategy, 'shared');
  if shared
    job.validation = find(held);
    if isfinite(opts.Patience)
      job.patience = opts.Patience;
      job.score = 'mse';   % smooth where an error rate stays flat for long stretches
    end
    subs = job;
  else
    % Every sub-model's training samples, as skm_fit takes them (SUBMODEL_FITS).
    S = size(T, 2);
    subs = repmat(job, S, 1);
    for s = 1:S
      subs(s).outputs = s;
      if ~isempty(task_list.pairs)
        subs(s).samples = train(T(train, s) ~= 0);
      end
    end
  end
  if strcmp(opts.Trainer, 'sampled')
    [subs.seed] = deal(opts.Seed);
  end
  Z = kernel_samples(m, X);
  if isempty(threads)
    threads = machine_cores(numel(subs) * per_chunk);
  end
  chunks = cell(0, 1);
  for first = 1:per_chunk:numel(G)
    settings = first:min(first + per_chunk - 1, numel(G));
    batch = repmat(subs, numel(settings), 1);
    for b = 1:numel(settings)
      at = (b - 1) * numel(subs) + (1:numel(subs));
      [batch(at).gamma] = deal(G(settings(b)));
      [batch(at).cost] = deal(C(settings(b)));
    end
    plugin = struct('threads', threads, 'batch', batch);
    if strcmp(opts.Trainer, 'sampled')
      plugin.confirm_tol = true;   % as skm_fit fits
    end
    chunks{end + 1, 1} = struct('trainer', [opts.Trainer '_train'], 'X', Z, 'Y', T, ...
                                'gamma', G(settings(1)), 'cost', C(settings(1)), 'tol', tol, ...
                                'opts', plugin, 'part', f, 'settings', settings, ...
                                'held_out', find(held)); %#ok<AGROW>
  end
end

function total = pooled(curves, cut)
  % Sum of the curves over the parts.  A curve that stopped by Tol, MaxSV or the
  % capacity is extended by its last value (a larger MaxSV gives the same model); a
  % curve cut by Patience ends the sum where it ends.
  lengths = cellfun(@numel, curves);
  if any(cut)
    longest = min(lengths(cut));
  else
    longest = max(lengths);
  end
  total = zeros(longest, 1);
  for f = 1:numel(curves)
    c = curves{f};
    c = [c; repmat(c(end), longest - numel(c), 1)];
    total = total + c(1:longest);
  end
end

function warn_on_edge(best, gammas, costs)
  names = {'Gamma', 'Cost'};
  values = {gammas, costs};
  chosen = [best.Gamma, best.Cost];
  for k = 1:2
    v = values{k};
    if numel(unique(v)) > 1 && (chosen(k) == min(v) || chosen(k) == max(v))
      if chosen(k) == min(v)
        edge = 'smallest';
      else
        edge = 'largest';
      end
      warning('skm:gridEdge', ['skm_tune: the best %s, %g, is the %s of the grid; the best value may ' ...
                               'lie beyond it: extend the grid that way'], names{k}, chosen(k), edge);
    end
  end
end

function print_summary(results, best, n_parts)
  fprintf('skm_tune: %s over %d parts, the best of each setting (size in brackets), %.1f s of fits\n', ...
          strrep(results.scored_by, '_', ' '), n_parts, results.seconds);
  fprintf('  %10s', 'gamma\cost');
  fprintf(' %16g', results.cost);
  fprintf('\n');
  for i = 1:numel(results.gamma)
    fprintf('  %10.4g', results.gamma(i));
    for j = 1:numel(results.cost)
      fprintf(' %9.5g (%4d)', results.score(i, j), results.max_sv(i, j));
    end
    fprintf('\n');
  end
  fprintf('skm_tune: best gamma %.4g, cost %g, size %d\n', best.Gamma, best.Cost, best.MaxSV);
end

%!shared X, c, best, results, model, fold, curves
%! t = (1:240)';  c = mod(t, 3) + 1;
%! X = [c .* cos(t), c .* sin(t)] + 0.7 * [sin(7 * t), cos(11 * t)];
%! state = warning('off', 'skm:gridEdge');
%! [best, results, model, fold, curves] = skm_tune(X, c, 'Gamma', [0.1, 1], 'Cost', [1, 30], ...
%!                                                 'Folds', 4, 'MaxSV', 60, 'Seed', 5);
%! warning(state);

%!test
%! % The grid as Gamma x Cost; every setting's best size is the smallest averaged
%! % error; the best setting is the smallest of all, the first in the grid's order
%! % (Cost fastest) among equals; the refit is skm_fit with those settings.
%! assert({results.gamma, results.cost, results.scored_by}, {[0.1; 1], [1, 30], 'error_rate'});
%! assert(size(curves), [2, 2]);
%! for i = 1:2
%!   for j = 1:2
%!     [error_at, k] = min(curves{i, j}(2:end));
%!     assert([results.max_sv(i, j), results.score(i, j)], [k, error_at]);
%!   end
%! end
%! order = reshape(results.score', [], 1);
%! [~, s] = min(order);
%! [j, i] = ind2sub([2, 2], s);
%! assert(rmfield(best, 'MaxSV'), struct('Gamma', results.gamma(i), 'Cost', results.cost(j), ...
%!                                       'Strategy', 'shared', 'Trainer', 'greedy'));
%! % The part's size in proportion to the samples (parts of 180 training samples,
%! % at most the MaxSV given), or the fit to Tol where the curve ends near its minimum.
%! assert(any(best.MaxSV == [min(60, round(results.max_sv(i, j) * 240 / 180)), 60]));
%! refit = skm_fit(X, c, 'MaxSV', best.MaxSV, 'Gamma', best.Gamma, 'Cost', best.Cost, 'Seed', 5);
%! assert(rmfield(model, 'seconds'), rmfield(refit, 'seconds'));

%!test
%! % Folds are stratified: every class spreads over the folds within one sample.
%! counts = accumarray([c, fold], 1);
%! assert(size(counts), [3, 4]);
%! assert(max(counts, [], 2) - min(counts, [], 2) <= 1);
%! assert(abs(sum(counts) - 60) <= 1);

%!test
%! % A point of a curve is the held-out error rate of the fits with MaxSV = k,
%! % pooled over the folds.
%! for k = [1, 9, 40]
%!   wrong = 0;
%!   for f = 1:4
%!     held = fold == f;
%!     m = skm_fit(X(! held, :), c(! held), 'Gamma', 1, 'Cost', 30, 'MaxSV', k);
%!     wrong += sum(skm_predict(m, X(held, :)) != c(held));
%!   end
%!   assert(curves{2, 2}(k + 1), wrong / rows(X), 1e-12);
%! end

%!test
%! % Deterministic, the same on a 'parfor' cluster (a plain loop here: every part's
%! % fits in one call on one thread), and the host's generators unmoved.
%! state = {rand('state'), randn('state')};
%! args = {'Gamma', [0.1, 1], 'Cost', [1, 30], 'Folds', 4, 'MaxSV', 60, 'Seed', 5};
%! warning('off', 'skm:gridEdge', 'local');
%! [best2, results2, ~, fold2, curves2] = skm_tune(X, c, args{:}, 'Threads', 3);
%! assert({rand('state'), randn('state')}, state);
%! results2.seconds = results.seconds;
%! assert({best2, results2, fold2, curves2}, {best, results, fold, curves});
%! [best3, results3, ~, ~, curves3] = skm_tune(X, c, args{:}, 'Cluster', 'parfor');
%! results3.seconds = results.seconds;
%! assert({best3, results3, curves3}, {best, results, curves});
%! [~, ~, ~, other] = skm_tune(X, c, 'Gamma', 1, 'Cost', 1, 'Folds', 4, 'MaxSV', 5, 'Seed', 6);
%! assert(! isequal(other, fold));

%!test
%! % Regression, scored by the mean squared error: with Patience Inf every curve is
%! % the pooled validation_mse of skm_fit on the training part (standardised on it,
%! % its own default Tol and trainer), bit for bit; folds of equal size.
%! y = sin(X(:, 1)) + X(:, 2);
%! warning('off', 'skm:gridEdge', 'local');
%! for trainer = {'greedy', 'sampled'}
%!   [best_r, results_r, ~, fold_r, curves_r] = skm_tune(X, y, 'Gamma', 0.5, 'Cost', [1, 10], ...
%!                                                       'Folds', 3, 'Patience', Inf, 'Trainer', trainer{1});
%!   assert(accumarray(fold_r, 1), [80; 80; 80]);
%!   assert(results_r.scored_by, 'mse');
%!   for j = 1:2
%!     fits = cell(3, 1);
%!     for f = 1:3
%!       held = fold_r == f;
%!       m = skm_fit(X(! held, :), y(! held), 'Gamma', 0.5, 'Cost', results_r.cost(j), 'Trainer', trainer{1}, ...
%!                   'Validation', {X(held, :), y(held)});
%!       fits{f} = m.validation_mse * 80;
%!     end
%!     longest = max(cellfun(@numel, fits));
%!     total = zeros(longest, 1);
%!     for f = 1:3
%!       total += [fits{f}; repmat(fits{f}(end), longest - numel(fits{f}), 1)];
%!     end
%!     assert(isequal(curves_r{1, j}, total / 240));
%!   end
%! end

%!test
%! % Patience: a fit stops once its held-out mse has not fallen for that many sizes; what
%! % is scored is the start of the full curve.
%! warning('off', 'skm:gridEdge', 'local');
%! args = {'Gamma', [0.1, 1], 'Cost', [1, 30], 'Folds', 4, 'Seed', 5, 'MaxSV', 150, 'Verbose', false};
%! [~, results_f, ~, ~, full] = skm_tune(X, c, args{:}, 'Patience', Inf);
%! [~, results_p, ~, ~, cut] = skm_tune(X, c, args{:}, 'Patience', 20);
%! assert(all(results_f.cut(:) == 0));
%! assert(all(results_p.cut(:) > 0));
%! for s = 1:4
%!   assert(numel(cut{s}) < numel(full{s}));
%!   assert(isequal(cut{s}, full{s}(1:numel(cut{s}))));
%! end

%!test
%! % Folds of the user's own: any part numbers; the same parts give the same results.
%! warning('off', 'skm:gridEdge', 'local');
%! args = {'Gamma', [0.1, 1], 'Cost', [1, 30], 'MaxSV', 60, 'Seed', 5};
%! [best2, results2, ~, fold2, curves2] = skm_tune(X, c, args{:}, 'Folds', 10 * fold + 3);
%! assert(fold2, 10 * fold + 3);
%! results2.seconds = results.seconds;
%! assert({best2, results2, curves2}, {best, results, curves});
%! fail('skm_tune(X, c, ''Folds'', [1, 2, ones(1, 237)])', 'Folds as part numbers must be 240 whole numbers');
%! fail('skm_tune(X, c, ''Folds'', ones(240, 1))', 'Folds names a single part \(1\)');
%! fail('skm_tune(X, c, ''Folds'', c)', 'the training samples of part 1 \(all but that part\) lack a class');

%!test
%! % Folds of unequal sizes are pooled: a point of a curve is the sum of the held-out
%! % errors over all folds (wrong labels, or squared errors over the outputs), divided
%! % by n, of direct fits of each fold with MaxSV = k and the same settings.
%! fold_u = 1 + (c > 0 & (1:240)' > 40) + ((1:240)' > 120);   % 40, 80 and 120 samples
%! Y = [sin(X(:, 1)), X(:, 2)];
%! warning('off', 'skm:gridEdge', 'local');
%! for task = {'classification', 'regression'}
%!   if strcmp(task{1}, 'classification')
%!     y = c;  wrong = @(m, held) sum(skm_predict(m, X(held, :)) != c(held));
%!   else
%!     y = Y;  wrong = @(m, held) sum(sum((skm_predict(m, X(held, :)) - Y(held, :)) .^ 2)) / 2;
%!   end
%!   [~, ~, ~, ~, curves_u] = skm_tune(X, y, 'Gamma', 1, 'Cost', 30, 'Folds', fold_u, 'MaxSV', 40, ...
%!                                     'Patience', Inf, 'Tol', 0.05);
%!   for k = [1, 9, 40]
%!     total = 0;
%!     for f = 1:3
%!       held = fold_u == f;
%!       total += wrong(skm_fit(X(! held, :), y(! held, :), 'Gamma', 1, 'Cost', 30, 'MaxSV', k, 'Tol', 0.05), held);
%!     end
%!     assert(curves_u{1}(k + 1), total / 240, 1e-12);
%!   end
%! end

%!test
%! % Patience p: each fold's fit stops at the first size k whose held-out mse (the mean
%! % over the outputs) has not become smaller than the best so far for p sizes, as the
%! % full curve of a direct fit of that fold says; the pooled curve ends with the
%! % shortest cut fit, and cut counts the folds that stopped so.
%! warning('off', 'skm:gridEdge', 'local');
%! for p = [5, 12]
%!   [~, results_p, ~, fold_p, curves_p] = skm_tune(X, c, 'Gamma', 1, 'Cost', [1, 30], 'Folds', 4, ...
%!                                                  'Seed', 5, 'Patience', p);
%!   for j = 1:2
%!     stops = [];
%!     for f = 1:4
%!       held = fold_p == f;
%!       full = skm_fit(X(! held, :), c(! held), 'Gamma', 1, 'Cost', results_p.cost(j), ...
%!                      'Validation', {X(held, :), c(held)});
%!       score = mean(full.validation_mse, 2);
%!       [lowest, at] = deal(score(1), 0);
%!       for k = 1:numel(score) - 1
%!         if score(k + 1) < lowest
%!           [lowest, at] = deal(score(k + 1), k);
%!         elseif k - at == p
%!           stops(end + 1) = k;
%!           break;
%!         end
%!       end
%!     end
%!     assert(results_p.cut(1, j), numel(stops));
%!     assert(numel(stops) > 0);
%!     assert(numel(curves_p{1, j}), min(stops) + 1);
%!   end
%! end

%!test
%! % Four classes tune one model per pair, as skm_fit fits them: a part's score is the
%! % held-out labels that skm_fit's model of the other parts gets wrong with those
%! % settings (its sub-models' votes, as skm_predict counts them), pooled over the
%! % parts; the same on any threads, on a 'parfor' cluster, and with the greedy
%! % trainer's fits or the sampled one's; the refit is skm_fit (X, y, best).
%! warning('off', 'skm:gridEdge', 'local');
%! four = c;  four(1:4:end) = 4;
%! for trainer = {'greedy', 'sampled'}
%!   args = {'Gamma', [0.3, 1], 'Cost', [1, 30], 'Folds', 3, 'Seed', 2, 'Trainer', trainer{1}, 'Tol', 0.3};
%!   [best_o, results_o, model_o, fold_o, curves_o] = skm_tune(X, four, args{:});
%!   assert({best_o.Strategy, best_o.Trainer, best_o.MaxSV}, {'one-vs-one', trainer{1}, Inf});
%!   assert(rmfield(model_o, 'seconds'), rmfield(skm_fit(X, four, best_o, 'Seed', 2, 'Tol', 0.3), 'seconds'));
%!   for i = 1:2
%!     for j = 1:2
%!       wrong = 0;
%!       for f = 1:3
%!         held = fold_o == f;
%!         m = skm_fit(X(! held, :), four(! held), 'Gamma', results_o.gamma(i), 'Cost', results_o.cost(j), ...
%!                     'Trainer', trainer{1}, 'Seed', 2, 'Tol', 0.3);
%!         wrong += sum(skm_predict(m, X(held, :)) != four(held));
%!       end
%!       assert(curves_o{i, j}, wrong / rows(X));
%!       assert(results_o.score(i, j), wrong / rows(X));
%!     end
%!   end
%!   for other = {{'Threads', 1}, {'Threads', 7}, {'Cluster', 'parfor'}}
%!     [best_t, results_t, ~, ~, curves_t] = skm_tune(X, four, args{:}, other{1}{:});
%!     results_t.seconds = results_o.seconds;
%!     assert({best_t, results_t, curves_t}, {best_o, results_o, curves_o});
%!   end
%! end
%! rest = skm_tune(X, four, 'Gamma', 1, 'Cost', 1, 'Folds', 3, 'Strategy', 'One-vs-Rest');
%! assert(rest.Strategy, 'one-vs-rest');
%! shared = skm_tune(X, four, 'Gamma', 1, 'Cost', 1, 'Folds', 3, 'Strategy', 'shared', 'MaxSV', 20);
%! assert(shared.Strategy, 'shared');
%! fail('skm_tune(X, four, ''Strategy'', ''pairs'')', 'skm_tune: Strategy must be');

%!warning <the best Gamma, 0.1, is the smallest of the grid>
%! skm_tune(X, c, 'Gamma', [0.1, 1], 'Cost', 30, 'Folds', 4, 'MaxSV', 60, 'Seed', 5);

%!test
%! % A grid of one value has no edge to warn of.
%! lastwarn('');
%! skm_tune(X, c, 'Gamma', 1, 'Cost', 30, 'Folds', 4, 'MaxSV', 60, 'Seed', 5);
%! [~, id] = lastwarn();
%! assert(id, '');

%!test
%! % Verbose: a line per call (a part's costs of one gamma) and a summary when asked, nothing when not (nor
%! % by default, for a run of less than a few seconds).
%! warning('off', 'skm:gridEdge', 'local');
%! args = {X, c, 'Gamma', [0.1, 1], 'Cost', [1, 30], 'Folds', 4, 'MaxSV', 60, 'Seed', 5};
%! shown = evalc('skm_tune(args{:}, ''Verbose'', true);');
%! assert(numel(strfind(shown, ' of 16 fits in ')), 8);   % a call per part and gamma
%! assert(! isempty(regexp(shown, 'best so far gamma [0-9.]+, cost [0-9]+, size [0-9]+, error rate 0[.][0-9]+; about [0-9.]+ s left')));
%! assert(! isempty(strfind(shown, sprintf('best gamma %.4g, cost %g, size %d', best.Gamma, best.Cost, best.MaxSV))));
%! assert(evalc('skm_tune(args{:}, ''Verbose'', false);'), '');
%! assert(evalc('skm_tune(args{:});'), '');

%!test
%! % A grid, Folds, Patience, MaxSV and Seed of any real class, full or sparse, are
%! % the doubles of their values: the same result, and a model that skm_predict takes.
%! warning('off', 'skm:gridEdge', 'local');
%! [best_t, results_t, model_t, fold_t, curves_t] = skm_tune(X, c, 'Gamma', single([0.1, 1]), ...
%!     'Cost', int8([1, 30]), 'Folds', sparse(4), 'MaxSV', uint8(60), 'Seed', int32(5), 'Patience', int16(200));
%! [best_d, results_d, model_d, fold_d, curves_d] = skm_tune(X, c, 'Gamma', double(single([0.1, 1])), ...
%!     'Cost', [1, 30], 'Folds', 4, 'MaxSV', 60, 'Seed', 5);
%! results_t.seconds = results_d.seconds;
%! assert({best_t, results_t, fold_t, curves_t}, {best_d, results_d, fold_d, curves_d});
%! assert(class(best_t.Gamma), 'double');
%! assert(skm_predict(model_t, X), skm_predict(model_d, X));

%!error <^skm_tune: no fit of gamma 1 and cost 1 selected a support vector: on every part the largest residual of the model without one is already below Tol 2, so no model size can be scored; give a smaller Tol$> skm_tune(X, c, 'Tol', 2, 'Gamma', 1, 'Cost', 1, 'Folds', 4)
%!error id=skm:notEnoughInputs skm_tune(X)
%!error <Folds must be a whole number from 2 to the 240 samples, got double 1> skm_tune(X, c, 'Folds', 1)
%!error id=skm:folds skm_tune(X, c, 'Folds', 241)
%!error <a class has a single sample> skm_tune(X, [c(1:end - 1); 4])
%!error id=skm:folds skm_tune(X, c, 'Folds', {1, 2})
%!error <Gamma must be a vector of positive finite values, got double \[1 -1\]> skm_tune(X, c, 'Gamma', [1, -1])
%!error id=skm:cost skm_tune(X, c, 'Cost', [])
%!error id=skm:patience skm_tune(X, c, 'Patience', 0)
%!error id=skm:cluster skm_tune(X, c, 'Cluster', 'spmd')
%!error id=skm:cluster skm_tune(X, c, 'Cluster', {'slurm'})
%!error id=skm:clusterOption skm_tune(X, c, 'ClusterDir', 'runs')
%!error id=skm:clusterArgs skm_tune(X, c, 'Cluster', 'slurm', 'ClusterArgs', '--time=5')
%!error id=skm:targets skm_tune(X, [ones(120, 1); 2 * ones(120, 1)], 'Task', 'regression', 'Folds', 1 + ((1:240)' > 120))
%!error id=skm:unknownOption skm_tune(X, c, 'Validation', {X, c})
%!error id=skm:strategy skm_tune(X, sin(X(:, 1)), 'Strategy', 'one-vs-one')

%!demo
%! % Tuned settings on three rings, accuracy on held-out samples.
%! t = (1:600)';  c = mod(t, 3) + 1;
%! X = [c .* cos(t), c .* sin(t)] + 0.5 * [sin(7 * t), cos(11 * t)];
%! train = mod(t, 4) > 0;  test = ~train;
%! [best, results, model] = skm_tune(X(train, :), c(train), 'Cost', [1, 10], 'Verbose', true);
%! best
%! accuracy = mean(skm_predict(model, X(test, :)) == c(test))
