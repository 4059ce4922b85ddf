function [label, score, decision] = skm_predict(model, X, varargin)
% SKM_PREDICT  Labels or values of a sparse kernel model on new samples (rows).
%
%   label = skm_predict(model, X)
%   [label, score] = skm_predict(model, X)
%   [...] = skm_predict(model, X, 'Threads', t)
%
%   Inputs
%     model  a model from SKM_FIT (or loaded from a file that holds one).
%     X      m x d real matrix, one sample per row, with the d features of the
%            training samples; it is standardised as they were.
%     Threads  threads of the kernel evaluation (default: the machine's cores).
%
%   Outputs
%     label  classification: m labels of the training labels' type (a column vector,
%            a cell column of strings, or a char matrix of one label per row);
%            regression: the m x K predicted values.
%     score  m x K decision values, bias + sum_j alpha(j, :) * k(sv_j, x).  Two classes:
%            one column, positive for the second class of model.classes (a value of
%            exactly 0 gives the first).  More classes: one column per class, the
%            label being the class of the largest (the first among equals).
%            Regression: the values themselves.
%   Every kernel value is formed once for all outputs.
%
%   Example: two classes of char labels, accuracy on held-out samples
%     t = (1:1000)';  inner = mod(t, 2) == 0;
%     r = 1 + inner + 0.3 * sin(13 * t);
%     X = [r .* cos(t), r .* sin(t)];
%     names = {'outer'; 'inner'};  y = char(names(1 + inner));
%     train = mod(t, 4) > 0;  test = ~train;
%     model = skm_fit(X(train, :), y(train, :));
%     label = skm_predict(model, X(test, :));
%     accuracy = mean(strcmp(cellstr(label), cellstr(y(test, :))))
%
%   See also SKM_FIT, SKM_TUNE, KERNEL_PREDICT.

  if nargin < 2
    error('skm:notEnoughInputs', 'skm_predict: expected a model and X, got %d input(s)', nargin);
  end
  model = check_model(model, 'skm_predict');
  X = check_samples(X, 'X', 'skm_predict');
  if size(X, 2) ~= model.n_features
    error('skm:features', 'skm_predict: X has %d features (columns) but the model was fitted on %d', ...
          size(X, 2), model.n_features);
  end
  opts = parse_options(struct('Threads', []), varargin, 'skm_predict');
  if isempty(opts.Threads)
    opts.Threads = machine_cores();
  elseif ~whole_scalar(opts.Threads, 1)
    error('skm:threads', 'skm_predict: Threads must be a positive whole number, got %s', shown(opts.Threads));
  end

  decision = kernel_predict(kernel_samples(model, X), kernel_samples(model, model.sv), [], [], ...
                            model.gamma, model.alpha, model.bias, struct('threads', double(opts.Threads)));
  score = decision;
  if strcmp(model.task, 'regression')
    label = score;
    return;
  end
  if strcmp(model.strategy, 'one-vs-one')
    [code, score] = pair_votes(decision, model.pairs, class_count(model.classes));
  elseif size(score, 2) == 1
    code = 1 + (score > 0);
  else
    [~, code] = max(score, [], 2);
  end
  if ischar(model.classes)
    label = model.classes(code, :);
  else
    label = model.classes(code);
  end
end

function [code, votes] = pair_votes(decision, pairs, n_classes)
  % Pair [i, j] votes for j where its value is positive, for i otherwise.  Among the
  % classes of most votes the largest sum of the pairs' values toward it wins (+value
  % toward j, -value toward i, summed in pair order), then the first class.
  m = size(decision, 1);
  votes = zeros(m, n_classes);
  toward = zeros(m, n_classes);
  for s = 1:size(pairs, 1)
    [i, j] = deal(pairs(s, 1), pairs(s, 2));
    second = decision(:, s) > 0;
    votes(:, i) = votes(:, i) + ~second;
    votes(:, j) = votes(:, j) + second;
    toward(:, i) = toward(:, i) - decision(:, s);
    toward(:, j) = toward(:, j) + decision(:, s);
  end
  toward(votes < max(votes, [], 2)) = -Inf;
  [~, code] = max(toward, [], 2);
end

%!shared X, c, model
%! t = (1:600)';  c = mod(t, 3) + 1;
%! X = [c .* cos(t), c .* sin(t)] + 0.4 * [sin(7 * t), cos(11 * t)];
%! model = skm_fit(X(1:400, :), c(1:400), 'MaxSV', 120);

%!test
%! % Scores are the kernel expansion, evaluated here from its definition, and the
%! % label is the class of the largest.
%! Znew = (X(401:end, :) - model.mu) ./ model.sigma;
%! Zsv = (model.sv - model.mu) ./ model.sigma;
%! D = sum(Znew .^ 2, 2) + sum(Zsv .^ 2, 2)' - 2 * (Znew * Zsv');
%! expected = model.bias + exp(-model.gamma * D) * model.alpha;
%! [label, score] = skm_predict(model, X(401:end, :));
%! assert(score, expected, 1e-12 * max(abs(expected(:))));
%! [~, largest] = max(expected, [], 2);
%! assert(label, largest);
%! assert(mean(label == c(401:end)) > 0.9);

%!test
%! % Two classes: one score, the second class where it is positive.
%! two = skm_fit(X(1:400, :), c(1:400) == 2, 'MaxSV', 60);
%! [label, score] = skm_predict(two, X(401:end, :));
%! assert(columns(score), 1);
%! assert(label, score > 0);

%!test
%! % Regression: the values are the scores; any thread count gives the same bits.
%! y = [sin(X(:, 1)), cos(X(:, 2))];
%! fitted = skm_fit(X(1:400, :), y(1:400, :));
%! [value, score] = skm_predict(fitted, X(401:end, :), 'Threads', 1);
%! assert(value, score);
%! assert(skm_predict(fitted, X(401:end, :), 'Threads', 4), value);
%! assert(sqrt(mean((value - y(401:end, :)) .^ 2)) < 0.1 * std(y));

%!test
%! % A model saved in the format both hosts read comes back whole.
%! file = [tempname() '.mat'];
%! save('-v7', file, 'model');
%! loaded = load(file);
%! delete(file);
%! [label, score] = skm_predict(model, X(401:end, :));
%! [label_loaded, score_loaded] = skm_predict(loaded.model, X(401:end, :));
%! assert(score_loaded, score);
%! assert(label_loaded, label);

%!test
%! % Models of another major version are refused; later minor versions are read.
%! later = model;  later.version = '1.7.2';
%! assert(skm_predict(later, X(1:3, :)), skm_predict(model, X(1:3, :)));
%! older = model;  older.version = '0.9.0';
%! fail('skm_predict(older, X)', 'fitted by version 0.9.0 of the toolbox; this is version 1\.');
%! bare = rmfield(model, 'alpha');
%! fail('skm_predict(bare, X)', 'lacks the field\(s\) alpha');
%! fail('skm_predict(model, X(:, 1))', 'X has 1 features \(columns\) but the model was fitted on 2');

%!error id=skm:notEnoughInputs skm_predict(model)
%!error id=skm:model skm_predict(struct('alpha', 1), X)
%!error id=skm:model skm_predict(rmfield(model, 'sv'), X)
%!error id=skm:modelVersion skm_predict(setfield(model, 'version', '2.0.0'), X)
%!error id=skm:features skm_predict(model, X(:, 1))
%!error id=skm:samples skm_predict(model, [1, Inf])
%!error id=skm:threads skm_predict(model, X, 'Threads', 1.5)
%!error id=skm:unknownOption skm_predict(model, X, 'Gamma', 1)

%!demo
%! % Two classes of char labels: fit, predict, accuracy on held-out samples.
%! t = (1:1000)';  inner = mod(t, 2) == 0;
%! r = 1 + inner + 0.3 * sin(13 * t);
%! X = [r .* cos(t), r .* sin(t)];
%! names = {'outer'; 'inner'};  y = char(names(1 + inner));
%! train = mod(t, 4) > 0;  test = ~train;
%! model = skm_fit(X(train, :), y(train, :));
%! label = skm_predict(model, X(test, :));
%! accuracy = mean(strcmp(cellstr(label), cellstr(y(test, :))))
