function ok = skm_selftest()
% SKM_SELFTEST  Check that the toolbox works in this host: fit, predict, tune, errors.
%
%   ok = skm_selftest()
%
%   Runs a few checks of the plug-ins and of the M-files on small problems, prints
%   one line for each (ok or FAIL, and what was found) and a closing line with the
%   counts, and returns true when every check passes.  It needs nothing but the
%   toolbox on the path: the plug-ins (greedy_train, sampled_train, kernel_predict)
%   and the M-files of its folder, so it is the test to run in MATLAB, where the test
%   blocks of the M-files do not run, or after installing.  It takes a few seconds.
%
%   The results are checked against computations of its own: the bordered system of
%   a fit's selection solved densely, the model evaluated term by term, the
%   standardisation applied by hand, and the error identifiers that the plug-ins and
%   the M-files document.
%
%   Example
%     addpath /path/to/toolbox/build/mexa64 /path/to/toolbox/inst
%     assert(skm_selftest())
%
%   See also SKM_FIT, SKM_PREDICT, SKM_TUNE, GREEDY_TRAIN.

  checks = {
    'the plug-ins are compiled files on the path',             @check_plugins
    'greedy_train solves the bordered system of its selection', @() check_trainer('greedy_train')
    'sampled_train solves the bordered system of its selection', @() check_trainer('sampled_train')
    'kernel_predict evaluates the model term by term',          @check_predictor
    'skm_fit and skm_predict classify three classes',           @check_classes
    'skm_fit with MaxSV = k keeps the first k selections',      @check_max_sv
    'skm_tune chooses settings that skm_fit takes',             @check_tune
  };
  errors = {
    'greedy_train:samples', 'X of char', @() greedy_train('abc', [1; 2; 3], [], 1, 1, 0.1)
    'greedy_train:targets', 'fewer targets than samples', @() greedy_train(ones(2, 3), [1; 2], [], 1, 1, 0.1)
    'greedy_train:unknownOption', 'an unknown option', ...
        @() greedy_train(ones(2, 3), [1; 2; 3], [], 1, 1, 0.1, struct('bogus', 1))
    'sampled_train:gamma', 'gamma of char', @() sampled_train(ones(2, 3), [1; 2; 3], [], 'x', 1, 0.1)
    'kernel_predict:supportVectors', 'SV of another dimension', ...
        @() kernel_predict(ones(2, 4), ones(3, 2), [], [], 1, [1; 1], 0)
    'kernel_predict:alpha', 'fewer weights than support vectors', ...
        @() kernel_predict(ones(2, 4), ones(2, 2), [], [], 1, 1, 0)
    'skm:gamma', 'skm_fit with a negative Gamma', @() skm_fit(rings(30), ring_labels(30), 'Gamma', -1)
    'skm:modelVersion', 'skm_predict with a model of version 3', @() predict_version_three()
  };
  for k = 1:size(errors, 1)
    checks(end + 1, :) = {sprintf('%s for %s', errors{k, 1}, errors{k, 2}), ...
                          @() check_error(errors{k, 1}, errors{k, 3})}; %#ok<AGROW>
  end

  fprintf('skm_selftest: toolbox %s\n', skm_version());
  passed = 0;
  for k = 1:size(checks, 1)
    try
      found = checks{k, 2}();
      fprintf('  ok    %s (%s)\n', checks{k, 1}, found);
      passed = passed + 1;
    catch err
      fprintf('  FAIL  %s: %s\n', checks{k, 1}, err.message);
    end
  end
  failed = size(checks, 1) - passed;
  fprintf('skm_selftest: %d of %d checks passed, %d failed\n', passed, size(checks, 1), failed);
  ok = failed == 0;
end

function require(condition, varargin)
  if ~condition
    error('skm_selftest:check', varargin{:});
  end
end

% Three noisy rings of n samples (rows) and their classes 1, 2, 3.
function X = rings(n)
  t = (1:n)';
  c = ring_labels(n);
  X = [c .* cos(t), c .* sin(t)] + 0.4 * [sin(7 * t), cos(11 * t)];
end

function c = ring_labels(n)
  c = mod((1:n)', 3) + 1;
end

% exp(-gamma * |a - b|^2) for every column a of A and b of B, one pair at a time.
function K = kernel_by_pairs(A, B, gamma)
  K = zeros(size(A, 2), size(B, 2));
  for i = 1:size(A, 2)
    for j = 1:size(B, 2)
      K(i, j) = exp(-gamma * sum((A(:, i) - B(:, j)) .^ 2));
    end
  end
end

function found = check_plugins()
  commands = {'greedy_train', 'sampled_train', 'kernel_predict'};
  for k = 1:numel(commands)
    require(exist(commands{k}) == 3, '%s is not a compiled file on the path (exist gives %d)', ...
            commands{k}, exist(commands{k})); %#ok<EXIST>
  end
  found = fileparts(which('greedy_train'));
end

function found = check_trainer(command)
  X = [linspace(-2, 2, 60); cos(linspace(0, 6, 60))];
  y = sin(3 * X(1, :))';
  gamma = 0.5;  cost = 10;  tol = 0.1;
  clear('sampled_train');   % its generator starts afresh
  [alpha, sv_index, n_sv, bias] = feval(command, X, y, [], gamma, cost, tol);
  require(n_sv >= 1 && n_sv < 60 && numel(sv_index) == n_sv && numel(unique(sv_index)) == n_sv, ...
          '%d support vectors, %d distinct, of 60 samples', n_sv, numel(unique(sv_index)));
  S = X(:, sv_index);
  A = [0, ones(1, n_sv); ones(n_sv, 1), kernel_by_pairs(S, S, gamma) + 0.5 / cost * eye(n_sv)];
  dense = A \ [0; y(sv_index)];
  gap = max(abs([bias; alpha] - dense));
  require(gap <= 1e-9 * max(abs(dense)), '[bias; alpha] differs from the dense solve by %g', gap);
  % The greedy trainer searches every sample, so it stops with every residual below tol.
  if strcmp(command, 'greedy_train')
    left = setdiff(1:60, sv_index);
    worst = max(abs(bias + kernel_by_pairs(X(:, left), S, gamma) * alpha - y(left)));
    require(worst < tol + 1e-9, 'a sample left out has residual %g, above tol %g', worst, tol);
  end
  found = sprintf('%d support vectors, %.1e from the dense solve', n_sv, gap);
end

function found = check_predictor()
  SV = [sin(1:7); cos(2 * (1:7)); 0.1 * (1:7)];
  Z = [cos(1:5); sin(3 * (1:5)); 0.2 * (5:-1:1)];
  alpha = [0.5; -1; 2; 0.25; -0.75; 1.5; -0.125];
  gamma = 0.7;  bias = -0.3;
  f = kernel_predict(Z, SV, [], [], gamma, alpha, bias);
  direct = bias + kernel_by_pairs(Z, SV, gamma) * alpha;
  require(isequal(size(f), [5, 1]), 'the decision is %s, not 5 x 1', mat2str(size(f)));
  gap = max(abs(f - direct));
  require(gap <= 1e-12 * max(abs(direct)), 'the decision differs from the direct sum by %g', gap);
  found = sprintf('%.1e from the direct sum', gap);
end

% The model's decision values on the rows of X, from its fields alone.
function F = model_by_hand(model, X)
  Z = X(:, model.features);
  S = model.sv(:, model.features);
  if model.standardize
    mu = model.mu(model.features);
    sigma = model.sigma(model.features);
    Z = bsxfun(@rdivide, bsxfun(@minus, Z, mu), sigma);
    S = bsxfun(@rdivide, bsxfun(@minus, S, mu), sigma);
  end
  F = bsxfun(@plus, kernel_by_pairs(Z', S', model.gamma) * model.alpha, model.bias);
end

function found = check_classes()
  n = 600;
  X = rings(n);
  c = ring_labels(n);
  train = mod((1:n)', 5) > 0;
  names = {'inner'; 'middle'; 'outer'};
  model = skm_fit(X(train, :), names(c(train)));
  [label, score] = skm_predict(model, X(~train, :));
  direct = model_by_hand(model, X(~train, :));
  gap = max(max(abs(score - direct)));
  require(gap <= 1e-9 * max(max(abs(direct))), 'the scores differ from the model by hand by %g', gap);
  [~, largest] = max(direct, [], 2);
  require(iscellstr(label) && isequal(label, model.classes(largest)), ...
          'the labels are not the classes of the largest outputs');
  accuracy = mean(strcmp(label, names(c(~train))));
  require(accuracy > 0.9, 'held-out accuracy %.3f, expected above 0.9', accuracy);
  found = sprintf('%d support vectors, held-out accuracy %.3f', size(model.sv, 1), accuracy);
end

function found = check_max_sv()
  X = rings(300);
  c = ring_labels(300);
  full = skm_fit(X, c, 'Trainer', 'greedy');
  k = min(5, size(full.sv, 1) - 1);
  first = skm_fit(X, c, 'Trainer', 'greedy', 'MaxSV', k);
  require(k >= 1 && isequal(first.sv_index, full.sv_index(1:k)), ...
          'the fit with MaxSV = %d selects %s, the full fit starts %s', k, ...
          mat2str(first.sv_index'), mat2str(full.sv_index(1:k)'));
  found = sprintf('%d of %d', k, size(full.sv, 1));
end

function found = check_tune()
  n = 450;
  X = rings(n);
  c = ring_labels(n);
  train = mod((1:n)', 4) > 0;
  gammas = [0.25, 1, 4];
  costs = [1, 10];
  [best, results] = skm_tune(X(train, :), c(train), 'Gamma', gammas, 'Cost', costs, 'Folds', 3, ...
                             'Verbose', false);
  require(any(best.Gamma == gammas) && any(best.Cost == costs) && best.MaxSV >= 1, ...
          'best is Gamma %g, Cost %g, MaxSV %g: not of the grid', best.Gamma, best.Cost, best.MaxSV);
  % The first smallest score in the grid's order, Cost varying fastest.
  [~, at] = min(reshape(results.score', [], 1));
  [j, i] = ind2sub([numel(costs), numel(gammas)], at);
  require(results.gamma(i) == best.Gamma && results.cost(j) == best.Cost, ...
          'the smallest score is at Gamma %g, Cost %g', results.gamma(i), results.cost(j));
  model = skm_fit(X(train, :), c(train), best);
  require(size(model.sv, 1) <= best.MaxSV, '%d support vectors, MaxSV %d', size(model.sv, 1), best.MaxSV);
  accuracy = mean(skm_predict(model, X(~train, :)) == c(~train));
  require(accuracy > 0.9, 'held-out accuracy %.3f with the tuned settings', accuracy);
  found = sprintf('Gamma %g, Cost %g, MaxSV %d, held-out accuracy %.3f', best.Gamma, best.Cost, ...
                  best.MaxSV, accuracy);
end

function predict_version_three()
  X = rings(60);
  model = skm_fit(X, ring_labels(60));
  model.version = '3.0.0';
  skm_predict(model, X);
end

function found = check_error(identifier, call)
  try
    call();
  catch err
    require(strcmp(err.identifier, identifier), 'raised %s: %s', err.identifier, err.message);
    found = err.message;
    return;
  end
  error('skm_selftest:check', 'no error was raised');
end

%!test
%! ## A predictor off by 1e-6 is caught, and so is a plug-in that is an M-file.  (That
%! ## every check passes with the toolbox as it is, CTest's octave.selftest shows.)
%! folder = tempname ();
%! mkdir (folder);
%! fid = fopen (fullfile (folder, 'kernel_predict.m'), 'w');
%! fprintf (fid, ['function f = kernel_predict (Z, SV, ~, ~, gamma, alpha, bias, varargin)\n' ...
%!                '  D = sumsq (Z, 1)'' + sumsq (SV, 1) - 2 * Z'' * SV;\n' ...
%!                '  f = bias + exp (-gamma * D) * alpha(1:columns (SV), :) + 1e-6;\n' ...
%!                'end\n']);
%! fclose (fid);
%! addpath (folder);
%! unwind_protect
%!   [text, ok] = evalc ('skm_selftest ()');
%! unwind_protect_cleanup
%!   rmpath (folder);
%!   confirm_recursive_rmdir (false, 'local');
%!   rmdir (folder, 's');
%! end_unwind_protect
%! assert (! ok);
%! assert (! isempty (strfind (text, 'FAIL  kernel_predict evaluates the model term by term')), text);
%! assert (! isempty (strfind (text, 'FAIL  the plug-ins are compiled files on the path')), text);
%! assert (! isempty (strfind (text, 'ok    greedy_train solves the bordered system')), text);
%! assert (! isempty (regexp (text, 'checks passed, [1-9]\d* failed')), text);
