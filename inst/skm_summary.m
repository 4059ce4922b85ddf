function text = skm_summary(model)
% SKM_SUMMARY  A few lines that describe a sparse kernel model.
%
%   skm_summary(model)
%   text = skm_summary(model)
%
%   Prints, or returns as a char row with newlines, what the model is for (its task
%   and classes), how it was fitted (trainer, support vectors, stop, time), its
%   settings, its features and its size in memory.
%
%   Input
%     model  a model from SKM_FIT.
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
    what = sprintf('classification, %d classes (%s; %s labels)', class_count(model.classes), ...
                   class_list(model.classes), class(model.classes));
  else
    what = sprintf('regression, %d output(s)', n_outputs);
  end
  if isempty(model.seed)
    trainer = model.trainer;
  else
    trainer = sprintf('%s, seed %d', model.trainer, model.seed);
  end
  used = sum(model.features);
  if model.standardize
    features = sprintf('%d features, standardised; %d used, %d constant on the training set', ...
                       model.n_features, used, model.n_features - used);
  else
    features = sprintf('%d features, used as given', model.n_features);
  end
  bytes = whos('model');
  lines = {sprintf('sparse kernel model (toolbox %s): %s', model.version, what), ...
           sprintf('  trainer %s: %d support vectors of %d samples, stopped by %s, %.3g s', ...
                   trainer, n_sv, model.n_train, stop_text(model.stop), model.seconds), ...
           sprintf('  gamma %.4g, cost %g, tol %g, max_sv %g', model.gamma, model.cost, model.tol, ...
                   model.max_sv), ...
           sprintf('  %s', features), ...
           sprintf('  %d output(s), %.3g MB in memory', n_outputs, bytes.bytes / 2^20)};
  if ~strcmp(model.strategy, 'shared')
    sizes = cellfun(@numel, model.sub_sv);
    lines{end + 1} = sprintf('  %s: %d sub-models of %d to %d support vectors, %d distinct', ...
                             model.strategy, numel(sizes), min(sizes), max(sizes), n_sv);
  end
  summary = sprintf('%s\n', lines{:});
  if nargout > 0
    text = summary;
  else
    fprintf('%s', summary);
  end
end

function text = stop_text(stop)
  % One reason, or for sub-models every reason with the count of sub-models it stopped.
  if ischar(stop)
    text = stop;
    return;
  end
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

%!test
%! t = (1:300)';  c = mod(t, 3) + 1;
%! X = [c .* cos(t), c .* sin(t), ones(300, 1)];
%! model = skm_fit(X, c, 'MaxSV', 25, 'Tol', 0.1);
%! text = skm_summary(model);
%! assert(! isempty(strfind(text, 'classification, 3 classes (1, 2, 3; double labels)')));
%! assert(! isempty(strfind(text, 'trainer greedy: 25 support vectors of 300 samples, stopped by max_sv')));
%! assert(! isempty(strfind(text, '3 features, standardised; 2 used, 1 constant on the training set')));
%! names = arrayfun(@(k) sprintf('c%d', k), (1:9)', 'UniformOutput', false);
%! many = skm_fit(X, names(mod(t, 9) + 1), 'MaxSV', 5, 'Trainer', 'sampled', 'Seed', 3, 'Strategy', 'shared');
%! text = skm_summary(many);
%! assert(! isempty(strfind(text, '9 classes (''c1'', ''c2'', ''c3'', ''c4'', ''c5'', ''c6'', ...; cell labels)')));
%! assert(! isempty(strfind(text, 'trainer sampled, seed 3: 5 support vectors')));
%! pairs = skm_fit(X, c, 'Strategy', 'one-vs-one', 'MaxSV', 4);
%! text = skm_summary(pairs);
%! assert(! isempty(strfind(text, sprintf('%d support vectors of 300 samples, stopped by max_sv (3)', rows(pairs.sv)))));
%! assert(! isempty(strfind(text, sprintf('one-vs-one: 3 sub-models of 4 to 4 support vectors, %d distinct', rows(pairs.sv)))));
%! regression = skm_fit(X(:, 1:2), [X(:, 1), -X(:, 2)], 'Standardize', false, 'MaxSV', 5);
%! assert(! isempty(strfind(skm_summary(regression), 'regression, 2 output(s)')));
%! assert(! isempty(strfind(skm_summary(regression), '2 features, used as given')));

%!error id=skm:notEnoughInputs skm_summary()
%!error id=skm:model skm_summary(struct())

%!demo
%! % Where a wave is positive: the model's summary, and accuracy on held-out samples.
%! x = linspace(0, 12, 600)';  y = sin(x) + 0.2 * cos(37 * x) > 0;
%! train = mod((1:600)', 3) > 0;  test = ~train;
%! model = skm_fit(x(train), y(train));
%! skm_summary(model)
%! accuracy = mean(skm_predict(model, x(test)) == y(test))
