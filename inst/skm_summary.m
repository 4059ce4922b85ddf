function text = skm_summary(model)
% SKM_SUMMARY  A few lines that describe a sparse kernel model.
%
%   skm_summary(model)
%   text = skm_summary(model)
%
%   A model is a plain struct whose support vectors and weights fill screens when it
%   is shown; this is the screen to read instead.  Without an output it prints, with
%   one it returns the same lines as a char row with newlines, for example:
%
%     sparse kernel model: classification, 2 classes (false, true; logical labels)
%       outputs     1, +1 for true and -1 for false; its sign gives the label
%       support     301 vectors of 1400 training samples, greedy trainer
%       stopped     by tol; largest residual 0.4996 at the stop
%       settings    gamma 0.5004, cost 10, tol 0.5, max_sv Inf
%       features    2 of 2, standardised
%       validation  held-out mse 0.1684; within 1 % of its lowest, 0.1674, from MaxSV 23
%       fields      sv 301x2, alpha 301x1, bias 1x1, max_residual 302x1, validation_mse 302x1
%       size        0.0139 MB; fitted in 0.42 s by toolbox 2.0.0
%
%   The validation line, for a model fitted with skm_fit's Validation option, gives
%   the mean squared error on the held-out samples, averaged over the outputs, and
%   the smallest model size whose error on the validation curve comes within 1 % of
%   the curve's lowest: skm_fit with that MaxSV returns that model.
%
%   Input
%     model  a model from SKM_FIT, checked as SKM_PREDICT checks it (skm:model); a
%            model that leaves out fields that describe the fit is summarised by
%            those it keeps.
%   Output
%     text   the summary; without an output it is printed.
%
%   Example: where a wave is positive, its summary and accuracy on held-out samples
%     x = linspace(0, 12, 600)';  y = sin(x) + 0.2 * cos(37 * x) > 0;
%     train = mod((1:600)', 3) > 0;  test = ~train;
%     model = skm_fit(x(train), y(train));
%     skm_summary(model)
%     accuracy = mean(skm_predict(model, x(test)) == y(test))
%
%   See also SKM_FIT, SKM_PREDICT.

  if nargin < 1
    error('skm:notEnoughInputs', 'skm_summary: expected a model');
  end
  model = check_model(model, 'skm_summary');
  [n_sv, n_outputs] = size(model.alpha);
  if strcmp(model.task, 'classification')
    n_classes = class_count(model.classes);
    what = sprintf('classification, %d classes (%s; %s labels)', n_classes, ...
                   class_list(model.classes), class(model.classes));
    if n_outputs == 1
      outputs = sprintf('1, +1 for %s and -1 for %s; its sign gives the label', ...
                        class_list(class_item(model.classes, 2)), class_list(class_item(model.classes, 1)));
    elseif strcmp(model.strategy, 'one-vs-rest')
      outputs = sprintf('%d, one model per class against the rest; the label is the class of the largest', n_outputs);
    elseif strcmp(model.strategy, 'one-vs-one')
      outputs = sprintf('%d, one model per pair of classes; the pairs vote for the label', n_outputs);
    else
      outputs = sprintf('%d, one +1/-1 output per class; the label is the class of the largest', n_outputs);
    end
  else
    what = sprintf('regression, %d output(s)', n_outputs);
    outputs = sprintf('%d, one per column of the targets', n_outputs);
  end
  % The fields that describe the fit may have been left out of a model (check_model).
  described = @(field, varargin) described_text(model, field, varargin{:});
  support = [sprintf('%d vectors', n_sv), described('n_train', ' of %d training samples'), ...
             described('trainer', ', %s trainer')];
  if isfield(model, 'seed') && ~isempty(model.seed)
    support = sprintf('%s (seed %d)', support, model.seed);
  end
  if strcmp(model.strategy, 'shared')
    stopped = {described('stop', 'by %s'), described('max_residual', 'largest residual %.4g at the stop', @(r) r(end))};
  else
    sizes = cellfun(@numel, model.sub_sv);
    support = sprintf('%s; %d sub-models of %d to %d of them', support, numel(sizes), min(sizes), max(sizes));
    stopped = {described('stop', 'by %s', @stop_text), ...
               described('max_residual', 'largest residual %.4g at the stops', @(r) max(cellfun(@(v) v(end), r)))};
  end
  stopped = strjoin(stopped(~cellfun(@isempty, stopped)), '; ');
  if isempty(stopped)
    stopped = 'not recorded';
  end
  used = sum(model.features);
  if ~model.standardize
    features = sprintf('%d, used as given', model.n_features);
  elseif used == model.n_features
    features = sprintf('%d of %d, standardised', used, model.n_features);
  else
    features = sprintf('%d of %d, standardised; %d constant on the training set, left out', ...
                       used, model.n_features, model.n_features - used);
  end
  fields = {'sv', 'alpha', 'bias', 'max_residual', 'validation_mse'};
  shapes = {};
  for f = fields
    if isfield(model, f{1}) && ~isempty(model.(f{1}))
      shapes{end + 1} = sprintf('%s %dx%d', f{1}, size(model.(f{1}))); %#ok<AGROW>
    end
  end
  bytes = whos('model');
  lines = {sprintf('sparse kernel model: %s', what), ...
           row('outputs', outputs), ...
           row('support', support), ...
           row('stopped', stopped), ...
           row('settings', [sprintf('gamma %.4g', model.gamma), described('cost', ', cost %g'), ...
                            described('tol', ', tol %.4g'), described('max_sv', ', max_sv %g')]), ...
           row('features', features), ...
           row('validation', validation_text(model)), ...
           row('fields', strjoin(shapes, ', ')), ...
           row('size', sprintf('%.3g MB; fitted%s by toolbox %s', bytes.bytes / 2^20, ...
                               described('seconds', ' in %.3g s'), model.version))};
  summary = sprintf('%s\n', lines{:});
  if nargout > 0
    text = summary;
  else
    fprintf('%s', summary);
  end
end

function text = row(name, value)
  text = sprintf('  %-11s %s', name, value);
end

% A field's value in a format, or '' where the model does not record it.
function text = described_text(model, field, format, value_of)
  text = '';
  if isfield(model, field)
    value = model.(field);
    if nargin > 3
      value = value_of(value);
    end
    text = sprintf(format, value);
  end
end

% The held-out error of the model and the smallest model within 1 % of the curve's
% lowest error; row k + 1 of the curve belongs to the model of the first k selections.
function text = validation_text(model)
  if ~isfield(model, 'validation_mse')
    text = 'not recorded';
    return;
  end
  curve = model.validation_mse;
  if isempty(curve)
    text = 'none (skm_fit''s Validation option records the held-out error)';
    return;
  end
  mse = mean(curve(:, all(isfinite(curve), 1)), 2);   % a pair without held-out samples: NaN
  k = find(mse <= 1.01 * min(mse), 1) - 1;
  if k == 0
    text = sprintf('held-out mse %.4g, no lower than with no support vector (%.4g)', mse(end), mse(1));
  else
    text = sprintf('held-out mse %.4g; within 1 %% of its lowest, %.4g, from MaxSV %d', mse(end), min(mse), k);
  end
end

function item = class_item(classes, k)
  if ischar(classes)
    item = classes(k, :);
  else
    item = classes(k);
  end
end

function text = stop_text(stop)
  % Every reason, with the count of sub-models it stopped.
  reasons = unique(stop);
  counts = cellfun(@(r) sum(strcmp(stop, r)), reasons);
  text = strjoin(cellfun(@(r, k) sprintf('%s (%d)', r, k), reasons(:)', num2cell(counts(:))', ...
                         'UniformOutput', false), ', ');
end

function text = class_list(classes)
  if ischar(classes)
    classes = cellstr(classes);
  end
  shown_count = min(numel(classes), 6);
  if iscell(classes)
    items = strcat('''', classes(1:shown_count), '''');
  elseif islogical(classes)
    words = {'false', 'true'};
    items = words(1 + classes(1:shown_count));
  else
    items = arrayfun(@(c) num2str(c), double(classes(1:shown_count)), 'UniformOutput', false);
  end
  if numel(classes) > shown_count
    items{end + 1} = '...';
  end
  text = strjoin(items(:)', ', ');
end

%!function check_lines(text, expected)
%!  % One screen: nine lines, each found among the expected ones by its heading.
%!  lines = strsplit(text(1:end - 1), "\n");
%!  assert(numel(lines), 9);
%!  assert(text(end), "\n");
%!  for k = 1:numel(expected)
%!    assert(any(strcmp(lines, expected{k})), 'missing line: %s\n%s', expected{k}, text);
%!  end
%!endfunction

%!test
%! % Every kind of model: two and many classes, several outputs, a validation curve.
%! t = (1:300)';  c = mod(t, 3) + 1;
%! X = [c .* cos(t), c .* sin(t), ones(300, 1)];
%! model = skm_fit(X, c, 'MaxSV', 25, 'Tol', 0.1);
%! check_lines(skm_summary(model), ...
%!   {'sparse kernel model: classification, 3 classes (1, 2, 3; double labels)', ...
%!    '  outputs     3, one +1/-1 output per class; the label is the class of the largest', ...
%!    '  support     25 vectors of 300 training samples, greedy trainer', ...
%!    sprintf('  stopped     by max_sv; largest residual %.4g at the stop', model.max_residual(end)), ...
%!    sprintf('  settings    gamma %.4g, cost 10, tol 0.1, max_sv 25', model.gamma), ...
%!    '  features    2 of 3, standardised; 1 constant on the training set, left out', ...
%!    '  validation  none (skm_fit''s Validation option records the held-out error)', ...
%!    '  fields      sv 25x3, alpha 25x3, bias 1x3, max_residual 26x1'});
%! two = skm_fit(X, {'no', 'yes'}(1 + (c == 2)), 'MaxSV', 5);
%! check_lines(skm_summary(two), {'  outputs     1, +1 for ''yes'' and -1 for ''no''; its sign gives the label'});
%! names = arrayfun(@(k) sprintf('c%d', k), (1:9)', 'UniformOutput', false);
%! many = skm_fit(X, names(mod(t, 9) + 1), 'MaxSV', 5, 'Trainer', 'sampled', 'Seed', 3, 'Strategy', 'shared');
%! check_lines(skm_summary(many), ...
%!   {'sparse kernel model: classification, 9 classes (''c1'', ''c2'', ''c3'', ''c4'', ''c5'', ''c6'', ...; cell labels)', ...
%!    '  support     5 vectors of 300 training samples, sampled trainer (seed 3)'});
%! pairs = skm_fit(X, c, 'Strategy', 'one-vs-one', 'MaxSV', 4);
%! check_lines(skm_summary(pairs), ...
%!   {'  outputs     3, one model per pair of classes; the pairs vote for the label', ...
%!    sprintf('  support     %d vectors of 300 training samples, greedy trainer; 3 sub-models of 4 to 4 of them', rows(pairs.sv)), ...
%!    sprintf('  stopped     by max_sv (3); largest residual %.4g at the stops', max(cellfun(@(r) r(end), pairs.max_residual)))});
%! Y = [sin(X(:, 1)), cos(X(:, 2))] + 0.3 * [sin(37 * t), cos(41 * t)];
%! held = 1:60;  fit = 61:300;
%! regression = skm_fit(X(fit, 1:2), Y(fit, :), 'Standardize', false, 'Tol', 1e-3, 'MaxSV', 60, ...
%!                      'Validation', {X(held, 1:2), Y(held, :)});
%! % The validation line, against the error of models refitted with MaxSV = k.
%! mse = zeros(61, 1);
%! for k = 1:60
%!   [~, value] = skm_predict(skm_fit(X(fit, 1:2), Y(fit, :), 'Standardize', false, 'Tol', 1e-3, 'MaxSV', k), X(held, 1:2));
%!   mse(k + 1) = mean(mean((value - Y(held, :)) .^ 2));
%! end
%! mse(1) = mean(mean(Y(held, :) .^ 2));
%! k = find(mse <= 1.01 * min(mse), 1) - 1;
%! assert(k > 1 && k < 60);
%! check_lines(skm_summary(regression), ...
%!   {'sparse kernel model: regression, 2 output(s)', ...
%!    '  outputs     2, one per column of the targets', ...
%!    '  features    2, used as given', ...
%!    sprintf('  validation  held-out mse %.4g; within 1 %% of its lowest, %.4g, from MaxSV %d', mse(end), min(mse), k), ...
%!    '  fields      sv 60x2, alpha 60x2, bias 1x2, max_residual 61x1, validation_mse 61x2'});

%!test
%! % Without an output it prints the text it would return, and nothing else.
%! model = skm_fit((1:20)', mod((1:20)', 2), 'MaxSV', 3);
%! assert(evalc('skm_summary(model)'), skm_summary(model));
%! assert(evalc('skm_summary(model);'), skm_summary(model));

%!test
%! % Every field of every kind of model is checked, as skm_predict checks it: made a
%! % function handle (which would raise test:called if anything called it) or an
%! % object, it is refused with skm:model by both, whichever of them reads it; so is a
%! % model without a field of a prediction, while one without a field that describes
%! % the fit is read by both, the summary saying what it does not know.
%! t = (1:120)';  c = mod(t, 4) + 1;
%! X = [c .* cos(t), c .* sin(t)] + 0.4 * [sin(7 * t), cos(11 * t)];
%! models = {skm_fit(X, c, 'MaxSV', 6, 'Strategy', 'shared'), ...
%!           skm_fit(X, c, 'MaxSV', 6, 'Strategy', 'one-vs-one', 'Validation', {X, c}), ...
%!           skm_fit(X, c > 2, 'MaxSV', 6, 'Trainer', 'sampled'), ...
%!           skm_fit(X, X(:, 1), 'MaxSV', 6, 'Validation', {X, X(:, 1)})};
%! called = @(varargin) error('test:called', 'the model''s code ran');
%! described = {'cost', 'tol', 'max_sv', 'trainer', 'seed', 'sv_index', 'stop', 'max_residual', ...
%!              'validation_mse', 'n_train', 'seconds', 'class_weight', 'data_digest'};
%! for m = 1:numel(models)
%!   for field = fieldnames(models{m})'
%!     for value = {called, containers.Map(), 'removed'}
%!       bad = models{m};
%!       if ischar(value{1})
%!         bad = rmfield(bad, field{1});
%!       else
%!         bad.(field{1}) = value{1};
%!       end
%!       if isequal(value{1}, 'removed') && (any(strcmp(field{1}, described)) || ...
%!          (strcmp(field{1}, 'strategy') && strcmp(models{m}.strategy, 'shared')))
%!         % A model of version 1 has no strategy: one shared basis.
%!         skm_predict(bad, X(1:3, :));
%!         assert(numel(strfind(skm_summary(bad), "\n")), 9);
%!         continue;
%!       end
%!       for f = {@(b) skm_predict(b, X(1:3, :)), @skm_summary}
%!         try
%!           f{1}(bad);
%!           error('model %d with %s %s was accepted', m, field{1}, class(value{1}));
%!         catch err
%!           assert(strcmp(err.identifier, 'skm:model'), 'model %d, %s: [%s] %s', m, field{1}, ...
%!                  err.identifier, err.message);
%!         end
%!       end
%!     end
%!   end
%! end
%! % A field of a later minor version is read as long as it is plain data.
%! later = models{1};
%! later.notes = struct('text', {'a', 'b'}, 'counts', {int8(1), {2, 'c'}});
%! unsized = @(text) regexprep(text, '  size .*', '');
%! assert(unsized(skm_summary(later)), unsized(skm_summary(models{1})));
%! later.notes(2).counts{2} = @() 1;
%! fail('skm_summary(later)', 'the model''s notes must be plain data .*; got a struct');

%!error id=skm:notEnoughInputs skm_summary()
%!error id=skm:model skm_summary(struct())

%!demo
%! % Where a wave is positive: the model's summary, and accuracy on held-out samples.
%! x = linspace(0, 12, 600)';  y = sin(x) + 0.2 * cos(37 * x) > 0;
%! train = mod((1:600)', 3) > 0;  test = ~train;
%! model = skm_fit(x(train), y(train));
%! skm_summary(model)
%! accuracy = mean(skm_predict(model, x(test)) == y(test))
