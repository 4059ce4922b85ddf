function [best, table, model, fold] = skm_tune(X, y, varargin)
% SKM_TUNE  Choose Gamma, Cost and the model size of SKM_FIT by cross-validation.
%
%   best = skm_tune(X, y)
%   [best, table, model, fold] = skm_tune(X, y, Name, Value, ...)
%
%   Splits the samples into Folds parts (stratified by class for labels) and, for
%   every Gamma and Cost of the grid and every part, fits a model on the other parts
%   with that part as its Validation set.  A fit's validation curve gives the mean
%   squared error on the held-out part of the model of every size k, which is exactly
%   the model that a fit with MaxSV = k returns; so one fit per part and setting
%   scores every size at once.  The curves of the parts are averaged (weighted by
%   their sizes, a part whose fit stopped early keeping its final error), and the
%   setting and size of the smallest averaged error win (the first among equals).
%   The parts come from Seed alone: the host's random generators are neither used
%   nor moved, and the same call gives the same parts and the same result.
%
%   Inputs
%     X, y  samples (rows) and labels or targets, as for SKM_FIT.
%     options as name/value pairs or structs of them:
%       Gamma    the kernel widths to try.  Default: the default of SKM_FIT on these
%                samples times 2.^(-2:2).
%       Cost     the costs to try.  Default [1, 10, 100].
%       Folds    the number of parts, 2 or more.  Default 5.
%       Seed     makes the parts, and is the Seed of the sampled trainer's fits.
%                Default 1.
%       Verbose  true: a line for every setting as it is scored.  Default false.
%       Trainer, Tol, MaxSV, Standardize, Threads, Task
%                passed to every fit (see SKM_FIT; Threads by default follows each
%                fit's samples); MaxSV caps the sizes tried.
%
%   Outputs
%     best   struct with fields Gamma, Cost and MaxSV (the chosen size): options for
%            SKM_FIT as they are, skm_fit(X, y, best).
%     table  struct of one row per setting, in the order of the grid (Cost varies
%            fastest): columns gamma, cost, max_sv (the size of smallest error), mse
%            (that error, the mean over outputs and held-out samples), and curve, a
%            cell column of the averaged curves (row k + 1 for size k).
%     model  a model fitted on all samples with the chosen settings, if asked for.
%     fold   n x 1, the part (1 .. Folds) that held out each sample.
%
%   Example: tuned settings on three rings, accuracy on held-out samples
%     t = (1:600)';  c = mod(t, 3) + 1;
%     X = [c .* cos(t), c .* sin(t)] + 0.5 * [sin(7 * t), cos(11 * t)];
%     train = mod(t, 4) > 0;  test = ~train;
%     [best, table, model] = skm_tune(X(train, :), c(train), 'Cost', [1, 10]);
%     best
%     accuracy = mean(skm_predict(model, X(test, :)) == c(test))
%
%   See also SKM_FIT, SKM_PREDICT.

  if nargin < 2
    error('skm:notEnoughInputs', 'skm_tune: expected at least X and y, got %d input(s)', nargin);
  end
  X = check_samples(X, 'X', 'skm_tune');
  n = size(X, 1);
  defaults = struct('Gamma', [], 'Cost', [1, 10, 100], 'Folds', 5, 'Seed', 1, 'Verbose', false, ...
                    'Trainer', '', 'Tol', [], 'MaxSV', Inf, 'Standardize', true, 'Threads', [], ...
                    'Task', 'auto');
  opts = parse_options(defaults, varargin, 'skm_tune');
  if ~whole_scalar(opts.Folds, 2) || opts.Folds > n
    error('skm:folds', 'skm_tune: Folds must be a whole number from 2 to the %d samples, got %s', ...
          n, shown(opts.Folds));
  end
  if ~whole_scalar(opts.Seed, 0) || opts.Seed > 2^32 - 1
    error('skm:seed', 'skm_tune: Seed must be a whole number from 0 to 2^32-1, got %s', shown(opts.Seed));
  end
  if ~(isscalar(opts.Verbose) && (islogical(opts.Verbose) || isnumeric(opts.Verbose)))
    error('skm:verbose', 'skm_tune: Verbose must be true or false, got %s', shown(opts.Verbose));
  end
  check_grid(opts.Cost, 'Cost');
  fit_opts = struct('Trainer', opts.Trainer, 'Tol', opts.Tol, 'MaxSV', opts.MaxSV, ...
                    'Standardize', opts.Standardize, 'Threads', opts.Threads, 'Seed', opts.Seed, ...
                    'Task', opts.Task);

  % The labels' kind and classes as skm_fit reads them, for the strata.
  [~, task, classes] = read_targets(y, n, check_task(opts.Task, 'skm_tune'), 'skm_tune');
  if isempty(opts.Gamma)
    whole = standardisation(struct(), X, logical(opts.Standardize), 'skm_tune');
    opts.Gamma = default_gamma(kernel_samples(whole, X), 'skm_tune') * 2 .^ (-2:2);
  end
  check_grid(opts.Gamma, 'Gamma');
  if strcmp(task, 'classification')
    code = class_codes(classes, y, 'y', 'skm_tune');
    sizes = accumarray(code, 1);
    if any(sizes < 2)
      error('skm:folds', 'skm_tune: a class has a single sample; every class needs 2 or more to be in every training part');
    end
  else
    code = ones(n, 1);
  end
  fold = deal_folds(code, opts.Folds, opts.Seed);

  [G, C] = ndgrid(opts.Gamma(:), opts.Cost(:));
  G = reshape(G', [], 1);   % Cost varies fastest
  C = reshape(C', [], 1);
  n_settings = numel(G);
  table = struct('gamma', G, 'cost', C, 'max_sv', zeros(n_settings, 1), ...
                 'mse', zeros(n_settings, 1), 'curve', {cell(n_settings, 1)});
  if opts.Verbose
    fprintf('skm_tune: %d samples, %s, %d folds x %d settings (%d gamma x %d cost)\n', n, task, ...
            opts.Folds, n_settings, numel(opts.Gamma), numel(opts.Cost));
  end
  for s = 1:n_settings
    started = tic;
    curves = cell(opts.Folds, 1);
    for f = 1:opts.Folds
      held = fold == f;
      fitted = skm_fit(X(~held, :), rows_of(y, ~held), fit_opts, 'Gamma', G(s), 'Cost', C(s), ...
                       'Validation', {X(held, :), rows_of(y, held)});
      curves{f} = mean(fitted.validation_mse, 2) * sum(held);
    end
    curve = pooled(curves) / n;
    [error_at, row] = min(curve(2:end));
    table.max_sv(s) = row;
    table.mse(s) = error_at;
    table.curve{s} = curve;
    if opts.Verbose
      fprintf('  gamma %-10.4g cost %-8g  size %5d  validation mse %.5f  (%.1f s)\n', ...
              G(s), C(s), row, error_at, toc(started));
    end
  end

  [~, s] = min(table.mse);
  best = struct('Gamma', G(s), 'Cost', C(s), 'MaxSV', table.max_sv(s));
  if opts.Verbose
    fprintf('skm_tune: best gamma %.4g, cost %g, size %d, validation mse %.5f\n', ...
            best.Gamma, best.Cost, best.MaxSV, table.mse(s));
  end
  if nargout > 2
    model = skm_fit(X, y, fit_opts, best);
  end
end

function check_grid(values, name)
  if ~isnumeric(values) || ~isreal(values) || isempty(values) || ~isvector(values) || ...
     any(~isfinite(values)) || any(values <= 0)
    error(['skm:' lower(name)], 'skm_tune: %s must be a vector of positive finite values, got %s', ...
          name, shown(values));
  end
end

function fold = deal_folds(code, k, seed)
  % The samples in an order fixed by the seed, grouped by class (a stable sort), are
  % dealt to the folds in turn: every class spreads as evenly as it can.
  order = seeded_order(numel(code), seed);
  [~, by_class] = sort(code(order));
  fold = zeros(numel(code), 1);
  fold(order(by_class)) = mod(0:numel(code) - 1, k) + 1;
end

function part = rows_of(y, keep)
  if isvector(y) && ~ischar(y)
    part = y(keep);
  else
    part = y(keep, :);
  end
end

function total = pooled(curves)
  % Sum of the curves over the folds, a shorter one extended by its last value: a
  % fit that stopped at size k gives the same model for every larger MaxSV.
  longest = max(cellfun(@numel, curves));
  total = zeros(longest, 1);
  for f = 1:numel(curves)
    c = curves{f};
    total = total + [c; repmat(c(end), longest - numel(c), 1)];
  end
end

%!shared X, c, best, table, model, fold
%! t = (1:240)';  c = mod(t, 3) + 1;
%! X = [c .* cos(t), c .* sin(t)] + 0.7 * [sin(7 * t), cos(11 * t)];
%! [best, table, model, fold] = skm_tune(X, c, 'Gamma', [0.1, 1], 'Cost', [1, 30], 'Folds', 4, ...
%!                                       'MaxSV', 60, 'Seed', 5);

%!test
%! % The grid in order, Cost fastest; the best setting and size are the smallest
%! % averaged error; the refit is skm_fit with those settings.
%! assert(table.gamma, [0.1; 0.1; 1; 1]);
%! assert(table.cost, [1; 30; 1; 30]);
%! for s = 1:4
%!   [error_at, row] = min(table.curve{s}(2:end));
%!   assert([table.max_sv(s), table.mse(s)], [row, error_at]);
%! end
%! [~, s] = min(table.mse);
%! assert(best, struct('Gamma', table.gamma(s), 'Cost', table.cost(s), 'MaxSV', table.max_sv(s)));
%! refit = skm_fit(X, c, 'MaxSV', best.MaxSV, 'Gamma', best.Gamma, 'Cost', best.Cost, 'Seed', 5);
%! assert(rmfield(model, 'seconds'), rmfield(refit, 'seconds'));

%!test
%! % Folds are stratified: every class spreads over the folds within one sample.
%! counts = accumarray([c, fold], 1);
%! assert(size(counts), [3, 4]);
%! assert(max(counts, [], 2) - min(counts, [], 2) <= 1);
%! assert(abs(sum(counts) - 60) <= 1);

%!test
%! % A point of the curve is the held-out error of the fits with MaxSV = k, pooled
%! % over the folds.
%! s = 2;  k = 9;
%! total = 0;
%! for f = 1:4
%!   held = fold == f;
%!   m = skm_fit(X(! held, :), c(! held), 'Gamma', table.gamma(s), 'Cost', table.cost(s), 'MaxSV', k);
%!   [~, score] = skm_predict(m, X(held, :));
%!   total += sum((score - (2 * (c(held) == 1:3) - 1)) .^ 2 / 3, 1) * [1; 1; 1];
%! end
%! assert(table.curve{s}(k + 1), total / rows(X), 1e-12);

%!test
%! % Deterministic, and the host's generators unmoved.
%! state = {rand('state'), randn('state')};
%! [best2, table2, ~, fold2] = skm_tune(X, c, 'Gamma', [0.1, 1], 'Cost', [1, 30], 'Folds', 4, ...
%!                                      'MaxSV', 60, 'Seed', 5);
%! assert({rand('state'), randn('state')}, state);
%! assert({best2, table2, fold2}, {best, table, fold});
%! [~, ~, ~, other] = skm_tune(X, c, 'Gamma', 1, 'Cost', 1, 'Folds', 4, 'MaxSV', 5, 'Seed', 6);
%! assert(! isequal(other, fold));

%!test
%! % Regression targets: folds of equal size, not by value.
%! y = sin(X(:, 1)) + X(:, 2);
%! [best_r, table_r, ~, fold_r] = skm_tune(X, y, 'Gamma', 0.5, 'Cost', [1, 10], 'Folds', 3, 'MaxSV', 30);
%! assert(accumarray(fold_r, 1), [80; 80; 80]);
%! assert(numel(table_r.mse), 2);
%! assert(best_r.MaxSV <= 30);

%!test
%! fail('skm_tune(X, c, ''Folds'', 1)', 'Folds must be a whole number from 2 to the 240 samples, got double 1');
%! fail('skm_tune(X, [c(1:end - 1); 4])', 'a class has a single sample');
%! fail('skm_tune(X, c, ''Gamma'', [1, -1])', 'Gamma must be a vector of positive finite values, got double \[1 -1\]');

%!error id=skm:notEnoughInputs skm_tune(X)
%!error id=skm:folds skm_tune(X, c, 'Folds', 1)
%!error id=skm:folds skm_tune(X, c, 'Folds', 241)
%!error id=skm:folds skm_tune(X, [c(1:end - 1); 4])
%!error id=skm:gamma skm_tune(X, c, 'Gamma', [1, -1])
%!error id=skm:cost skm_tune(X, c, 'Cost', [])
%!error id=skm:seed skm_tune(X, c, 'Seed', 0.5)
%!error id=skm:verbose skm_tune(X, c, 'Verbose', 'yes')
%!error id=skm:task skm_tune(X, c, 'Task', 'sorting')
%!error id=skm:unknownOption skm_tune(X, c, 'Validation', {X, c})

%!demo
%! % Tuned settings on three rings, accuracy on held-out samples.
%! t = (1:600)';  c = mod(t, 3) + 1;
%! X = [c .* cos(t), c .* sin(t)] + 0.5 * [sin(7 * t), cos(11 * t)];
%! train = mod(t, 4) > 0;  test = ~train;
%! [best, table, model] = skm_tune(X(train, :), c(train), 'Cost', [1, 10], 'Verbose', true);
%! best
%! accuracy = mean(skm_predict(model, X(test, :)) == c(test))
