function [label, score, decision] = skm_predict(model, X, varargin)
% SKM_PREDICT  Labels or values of a sparse kernel model on new samples (rows).
%
%   label = skm_predict(model, X)
%   [label, score, decision] = skm_predict(model, X)
%   [...] = skm_predict(model, X, 'Threads', t)
%
%   Inputs
%     model  a model from SKM_FIT (or loaded from a file that holds one).  Every
%            field is checked first, as SKM_SUMMARY checks it: a tampered or
%            foreign model is refused (skm:model) by the field that is not as
%            SKM_FIT makes it, and nothing in a model but plain data is taken (a
%            function handle or an object anywhere in it is refused, never called).
%            The fields that describe the fit rather than predict (cost, tol,
%            max_sv, trainer, seed, sv_index, stop, max_residual, validation_mse,
%            n_train, seconds) may be left out.
%     X      m x d real matrix, one sample per row, with the d features of the
%            training samples; it is standardised as they were.
%     Threads  threads of the kernel evaluation (default: one per million kernel
%              values, at most the processors the process may use); the
%              plug-in uses one while every processor of the machine is busy.
%
%   Outputs
%     label  classification: m labels of the training labels' type (a column vector,
%            a cell column of strings, or a char matrix of one label per row);
%            regression: the m x K predicted values.
%     score  m x K decision values, bias + sum_j alpha(j, :) * k(sv_j, x).  Two classes:
%            one column, positive for the second class of model.classes (a value of
%            exactly 0 gives the first).  More classes: one column per class, the
%            label being the class of the largest (the first among equals); for a
%            'one-vs-one' model the columns are the classes' votes (below).
%            Regression: the values themselves.
%     decision  m x S, the values of the model's S outputs: score itself, except for
%            a 'one-vs-one' model, whose column s is the value of the pair
%            model.pairs(s, :) = [i, j], positive for class j.
%   One-vs-one: every pair votes for j where its value is positive and for i
%   otherwise; the label is the class of most votes, among equals the one whose
%   pairs' values toward it (+value for j, -value for i) sum highest, then the first.
%   Every kernel value is formed once for all outputs and sub-models.  A sub-model's
%   value sums its support vectors in the order of model.sv (the rows of X), the zero
%   weights of the other support vectors adding +0, which leaves every partial sum as
%   it is (a -0 becomes +0): so it is, bit for bit, that of its own support vectors
%   alone taken in that order, up to the sign of an exact zero.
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
  defaults = struct('Threads', []);
  opts = check_options(parse_options(defaults, varargin, 'skm_predict'), defaults, 'skm_predict');
  if isempty(opts.Threads)
    % A million kernel values take a thread a few milliseconds.
    opts.Threads = machine_cores(rows(X) * rows(model.sv) / 1e6);
  end

  Z = kernel_samples(model, X);
  memory_refusal('kernel_predict', Z, model.alpha, struct('threads', opts.Threads), 'skm_predict');
  decision = kernel_predict(Z, kernel_samples(model, model.sv), [], [], ...
                            model.gamma, model.alpha, model.bias, struct('threads', opts.Threads));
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
%! % Models of a later or an unknown major version are refused; later minor versions,
%! % and version 1's models of one shared basis, are read.
%! later = model;  later.version = '2.7.2';
%! assert(skm_predict(later, X(1:3, :)), skm_predict(model, X(1:3, :)));
%! first = rmfield(model, 'strategy');  first.version = '1.0.0';
%! assert(skm_predict(first, X(1:3, :)), skm_predict(model, X(1:3, :)));
%! older = model;  older.version = '0.9.0';
%! fail('skm_predict(older, X)', 'fitted by version 0.9.0 of the toolbox; this is version 2\.');
%! bare = rmfield(model, 'alpha');
%! fail('skm_predict(bare, X)', 'lacks the field\(s\) alpha');
%! fail('skm_predict(model, X(:, 1))', 'X has 1 features \(columns\) but the model was fitted on 2');

%!test
%! % One-vs-one votes on pairs whose values are the biases of a model without support
%! % vectors: the most votes win, then the largest sum toward a class among those
%! % tied, then the first class; a value of exactly 0 votes for the pair's first class.
%! votes = skm_fit(X(1:200, :), mod(1:200, 4)' + 1, 'Strategy', 'one-vs-one', 'MaxSV', 3);
%! votes.sv = zeros(0, 2);
%! votes.sv_index = zeros(0, 1);
%! votes.alpha = zeros(0, 6);
%! votes.sub_sv = repmat({zeros(0, 1)}, 6, 1);
%! votes.max_residual = repmat({1}, 6, 1);
%! %        (1,2) (1,3) (1,4) (2,3) (2,4) (3,4)   label  votes
%! cases = {[1,    1,    1,    1,    1,    1],    4,     [0, 1, 2, 3];
%!          [0,    0,    0,    0,    0,    0],    1,     [3, 2, 1, 0];
%!          [1,   -1,   -1,    1,   -1,    1],    1,     [2, 2, 1, 1];   % sums 1 and 1: the first
%!          [0.5, -0.01, -1,  10,  -12,  0.01],   2,     [2, 2, 1, 1];   % 0.51 < 2.5; class 3 sums 9.98
%!          [-2,  -1,    1,   -1,    1,   -3],    1,     [2, 1, 1, 2]};  % 1 and 4 tied: 2 > -1
%! for k = 1:rows(cases)
%!   votes.bias = cases{k, 1};
%!   [label, score, decision] = skm_predict(votes, X(1:2, :));
%!   assert(label, [cases{k, 2}; cases{k, 2}]);
%!   assert(score, [cases{k, 3}; cases{k, 3}]);
%!   assert(decision, [cases{k, 1}; cases{k, 1}]);
%! end

%!test
%! % Models of every strategy: labels of the class of the largest output or of most
%! % votes, and a file in the format both hosts read gives them back whole.
%! t = (1:600)';  c4 = mod(t, 4) + 1;
%! X4 = [c4 .* cos(t), c4 .* sin(t)] + 0.4 * [sin(7 * t), cos(11 * t)];
%! file = [tempname() '.mat'];
%! for strategy = {'shared', 'one-vs-rest', 'one-vs-one'}
%!   fitted = skm_fit(X4(1:400, :), c4(1:400), 'Strategy', strategy{1}, 'MaxSV', 80);
%!   [label, score, decision] = skm_predict(fitted, X4(401:end, :));
%!   if strcmp(strategy{1}, 'one-vs-one')
%!     assert(size(decision), [200, 6]);
%!     assert(sum(score, 2), 6 * ones(200, 1));
%!   else
%!     assert(score, decision);
%!     [~, largest] = max(score, [], 2);
%!     assert(label, largest);
%!   end
%!   assert(mean(label == c4(401:end)) > 0.85);
%!   save('-v7', file, 'fitted');
%!   loaded = load(file);
%!   [label_loaded, score_loaded, decision_loaded] = skm_predict(loaded.fitted, X4(401:end, :));
%!   assert({label_loaded, score_loaded, decision_loaded}, {label, score, decision});
%! end
%! delete(file);
%! old = rmfield(model, 'strategy');
%! assert(skm_predict(old, X(1:9, :)), skm_predict(model, X(1:9, :)));

%!test
%! % A tampered or foreign model is refused before any prediction, by the field that
%! % is wrong, what it must be and what it holds; skm_summary refuses it alike.
%! t = (1:200)';  c4 = mod(t, 4) + 1;
%! X4 = [c4 .* cos(t), c4 .* sin(t)] + 0.4 * [sin(7 * t), cos(11 * t)];
%! pairs = skm_fit(X4, c4, 'Strategy', 'one-vs-one', 'MaxSV', 10);
%! rest = skm_fit(X4, c4, 'Strategy', 'one-vs-rest', 'MaxSV', 10);
%! nan_at = @(v, k) [v(1:k - 1), NaN, v(k + 1:end)];
%! alpha = model.alpha;  alpha(5, 2) = NaN;
%! sv = model.sv;  sv(7, 1) = Inf;
%! %        model  field          value                         what the message says of it
%! cases = {model, 'mu',          model.mu(1),                  'mu must be a 1 x 2 row of real doubles, finite where features is true; got double -?[0-9.e-]+';
%!          model, 'mu',          nan_at(model.mu, 2),          'mu must be a 1 x 2 row of real doubles, finite where features is true; got double \[.* NaN\]';
%!          model, 'sigma',       nan_at(model.sigma, 1),       'sigma must be a 1 x 2 row of real doubles, positive and finite where features is true; got double \[NaN .*\]';
%!          model, 'sigma',       [0, 1],                       'sigma must be .*positive and finite where features is true; got double \[0 1\]';
%!          model, 'features',    double(model.features),       'features must be a 1 x 2 row of logicals, true for the features used, at least one; got double \[1 1\]';
%!          model, 'features',    true,                         'features must be a 1 x 2 row of logicals, .*; got logical true';
%!          model, 'features',    [false, false],               'features must be a 1 x 2 row of logicals, .*; got logical \[false false\]';
%!          model, 'standardize', 'no',                         'standardize must be true or false; got ''no''';
%!          model, 'task',        'ranking',                    'task must be ''classification'' or ''regression''; got ''ranking''';
%!          model, 'strategy',    'pairs',                      'strategy must be ''shared'', ''one-vs-rest'' or ''one-vs-one''; got ''pairs''';
%!          model, 'n_features',  2.5,                          'n_features must be a positive whole number; got double 2.5';
%!          model, 'gamma',       NaN,                          'gamma must be a positive finite number; got double NaN';
%!          model, 'gamma',       'x',                          'gamma must be a positive finite number; got ''x''';
%!          model, 'gamma',       single(model.gamma),          '';   % a setting's number in any class
%!          model, 'gamma',       sparse(model.gamma),          '';
%!          model, 'bias',        nan_at(model.bias, 2),        'bias must be a 1 x 3 row of finite real doubles, one per column of alpha; got double \[.* NaN .*\]';
%!          model, 'alpha',       alpha,                        'alpha must be a real double matrix of finite values, one row per support vector \(120\); got a double of size \[120 3\] holding NaN at \(5, 2\)';
%!          model, 'alpha',       model.alpha(1:119, :),        'alpha must be .*one row per support vector \(120\); got a double of size \[119 3\]';
%!          model, 'sv',          int32(model.sv),              'sv must be a real double matrix of finite values, one support vector per row of 2 features; got a int32 of size \[120 2\]';
%!          model, 'sv',          sv,                           'sv must be .*got a double of size \[120 2\] holding Inf at \(7, 1\)';
%!          model, 'sv',          model.sv(:, 1),               'sv must be .*one support vector per row of 2 features; got a double of size \[120 1\]';
%!          model, 'bias',        model.bias(1:2),              'bias must be a 1 x 3 row of finite real doubles, one per column of alpha; got double \[.*\]';
%!          model, 'classes',     [1; 1; 2],                    'classes must be 2 or more distinct labels: .*; got double \[1;1;2\]';
%!          model, 'classes',     [1; NaN; 2],                  'classes must be 2 or more distinct labels: a numeric or logical vector without NaN, .*; got double \[1;NaN;2\]';
%!          model, 'classes',     [1; 2],                       'classes and alpha must agree: a shared model of 2 classes has 1 column\(s\) of alpha \(one \+1/-1 output for 2 classes and one per class for more\); this one has 3';
%!          model, 'classes',     (1:4)',                       'classes and alpha must agree: a shared model of 4 classes has 4 column\(s\) of alpha .*; this one has 3';
%!          model, 'task',        'regression',                 ''; % a regression of three outputs is a model too
%!          pairs, 'task',        'regression',                 'strategy must be ''shared'' for regression; got ''one-vs-one''';
%!          pairs, 'pairs',       pairs.pairs([2, 1, 3:end], :), 'pairs must be the 6 pairs of class positions \[1 2; 1 3; ...; 3 4\] in that order; got a double of size \[6 2\]';
%!          pairs, 'sub_sv',      pairs.sub_sv(1:5),            'sub_sv must be a cell of 6 lists of rows of sv, one per sub-model; got a cell of size \[5 1\]';
%!          pairs, 'sub_sv',      [],                           'sub_sv must be a cell of 6 lists of rows of sv, one per sub-model; got double \[\]';
%!          pairs, 'classes',     (1:5)',                       'classes and alpha must agree: a one-vs-one model of 5 classes has 10 column\(s\) of alpha \(one sub-model per pair of classes\); this one has 6';
%!          rest,  'classes',     (1:3)',                       'classes and alpha must agree: a one-vs-rest model of 3 classes has 3 column\(s\) of alpha \(one sub-model per class\); this one has 4';
%!          rest,  'sub_sv',      repmat({1e6}, 4, 1),          'sub_sv must be a cell of 4 lists of rows of sv, one per sub-model; got a cell of size \[4 1\]'};
%! for k = 1:rows(cases)
%!   [fitted, field, value, message] = cases{k, :};
%!   bad = fitted;
%!   bad.(field) = value;
%!   for f = {@skm_predict, @(m, ~) skm_summary(m)}
%!     try
%!       answer = f{1}(bad, X(1:3, :));
%!       assert(isempty(message), 'case %d (%s) passed', k, field);
%!     catch err
%!       expected = ['^skm_(predict|summary): the model''s ' message '$'];
%!       assert(strcmp(err.identifier, 'skm:model') && ! isempty(regexp(err.message, expected, 'once')), ...
%!              'case %d (%s): [%s] %s', k, field, err.identifier, err.message);
%!     end
%!   end
%! end
%! fail('skm_predict(rmfield(pairs, ''sub_sv''), X)', 'the model''s sub_sv must be .*; got no such field');

%!error id=skm:notEnoughInputs skm_predict(model)
%!error id=skm:model skm_predict(struct('alpha', 1), X)
%!error id=skm:model skm_predict(rmfield(model, 'sv'), X)
%!error id=skm:modelVersion skm_predict(setfield(model, 'version', '3.0.0'), X)
%!error id=skm:modelVersion skm_predict(setfield(model, 'version', '0.9.0'), X)
%!error id=skm:features skm_predict(model, X(:, 1))
%!error id=skm:samples skm_predict(model, [1, Inf])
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
