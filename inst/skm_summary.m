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
%   Example: a regression, its summary and its error on held-out samples
%     x = linspace(0, 6, 600)';  y = sin(x) + 0.1 * cos(37 * x);
%     train = mod((1:600)', 3) > 0;  test = ~train;
%     model = skm_fit(x(train), y(train));
%     skm_summary(model)
%     rms_error = sqrt(mean((skm_predict(model, x(test)) - y(test)) .^ 2))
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
                   trainer, n_sv, model.n_train, model.stop, model.seconds), ...
           sprintf('  gamma %.4g, cost %g, tol %g, max_sv %g', model.gamma, model.cost, model.tol, ...
                   model.max_sv), ...
           sprintf('  %s', features), ...
           sprintf('  %d output(s), %.3g MB in memory', n_outputs, bytes.bytes / 2^20)};
  summary = sprintf('%s\n', lines{:});
  if nargout > 0
    text = summary;
  else
    fprintf('%s', summary);
  end
end

function text = class_list(classes)
  if ischar(classes)
    classes = cellstr(classes);
  end
  shown_count = min(numel(classes), 6);
  if iscell(classes)
    items = strcat('''', classes(1:shown_count), '''');
  else
    items = arrayfun(@(c) num2str(c), double(classes(1:shown_count)), 'UniformOutput', false);
  end
  if numel(classes) > shown_count
    items{end + 1} = '...';
  end
  text = strjoin(items(:)', ', ');
end
