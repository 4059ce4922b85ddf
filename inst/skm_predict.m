function [label, score] = skm_predict(model, X, varargin)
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

  score = kernel_predict(kernel_samples(model, X), kernel_samples(model, model.sv), [], [], ...
                         model.gamma, model.alpha, model.bias, struct('threads', double(opts.Threads)));
  if strcmp(model.task, 'regression')
    label = score;
    return;
  end
  if size(score, 2) == 1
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
