function [results, picture] = breast_cancer_demo(out_dir, varargin)
% BREAST_CANCER_DEMO  Both trainers on a small data set, beside the dense model.
%
%   breast_cancer_demo
%   breast_cancer_demo(out_dir)
%   [results, picture] = breast_cancer_demo(out_dir, 'quick', true)
%
%   Loads the Wisconsin diagnostic breast cancer data (569 samples, 30 features,
%   212 malignant, 357 benign) as shipped by Debian's python3-sklearn, and
%     - splits it into 70 % training and 30 % test samples by a fixed permutation
%       that does not use the host's generator (private/fixed_split.m, seed 2024);
%     - fits SKM_FIT with the greedy and the sampled trainer at several tolerances,
%       the classes given by name ('malignant', 'benign'), and the dense
%       least-squares SVM of all training samples as the reference;
%     - fits SKM_FIT once more with no option at all;
%     - prints, for every fit, the tolerance, the number of support vectors, the
%       training time and the test accuracy;
%     - writes breast_cancer.png into out_dir: on the left the table's test
%       accuracy against the number of support vectors, one marker per tolerance;
%       on the right the decision function of a model of its own, fitted to the
%       first two principal components alone so that it can be drawn, with a key
%       to its shading, boundary, samples and support vectors (its support vectors
%       are not those of the table's models, which see all 30 features).
%
%   The tolerance fits use gamma = 1/30 and cost = 1: two standardised samples are
%   about 2*30 apart in squared distance, so typical kernel values are near exp(-2),
%   and 0.5 is added to the kernel's diagonal.  Both are fixed, not tuned on the
%   test part.  Every sampled fit starts its draws from Seed 1, so the whole table
%   is reproducible.
%
%   Options, as name/value pairs
%     'quick'  true: tolerances 0.5 and 0.1 only (default false)
%     'plot'   false: write no picture (default true)
%     'data'   the data file (default: where python3-sklearn installs it)
%
%   Outputs
%     results  struct array with fields trainer, tol, n_sv, seconds, accuracy, one
%              element per row of the table: the tolerance fits, then the fit with
%              the defaults (trainer 'defaults'), then the dense reference (tol NaN)
%     picture  the file written, or '' without a picture
%
%   See also FASHION_MNIST_DEMO, SKM_FIT.

  opts = struct('quick', false, 'plot', true, ...
                'data', '/usr/lib/python3/dist-packages/sklearn/datasets/data/breast_cancer.csv');
  opts = demo_options(opts, varargin, 'breast_cancer_demo');
  if nargin < 1 || isempty(out_dir)
    out_dir = pwd;
  end
  if opts.quick
    tolerances = [0.5, 0.1];
  else
    tolerances = [0.99, 0.8, 0.5, 0.3, 0.1, 0.01];
  end

  [X, malignant] = load_breast_cancer(opts.data);
  names = {'benign'; 'malignant'};
  y = names(1 + malignant);
  [train, test] = fixed_split(size(X, 1), 0.3, 2024);
  gamma = 1 / size(X, 2);
  cost = 1;
  fprintf('breast cancer data: %d features, %d training and %d test samples; gamma %.4g, cost %g\n\n', ...
          size(X, 2), numel(train), numel(test), gamma, cost);

  results = struct('trainer', {}, 'tol', {}, 'n_sv', {}, 'seconds', {}, 'accuracy', {});
  for trainer = {'greedy', 'sampled'}
    for tol = tolerances
      model = skm_fit(X(train, :), y(train), 'Trainer', trainer{1}, 'Gamma', gamma, ...
                      'Cost', cost, 'Tol', tol);
      results(end + 1) = result(trainer{1}, tol, model, X(test, :), y(test)); %#ok<AGROW>
    end
  end
  model = skm_fit(X(train, :), y(train));
  results(end + 1) = result('defaults', model.tol, model, X(test, :), y(test));

  % The dense reference, on the training part standardised as skm_fit does it.
  mu = mean(X(train, :), 1);
  sigma = std(X(train, :), 0, 1);
  Xtr = bsxfun(@rdivide, bsxfun(@minus, X(train, :), mu), sigma);
  Xte = bsxfun(@rdivide, bsxfun(@minus, X(test, :), mu), sigma);
  sign_tr = 2 * malignant(train) - 1;
  started = tic;
  [alpha, bias] = dense_train(Xtr', sign_tr, gamma, cost);
  seconds = toc(started);
  f = bias + gaussian_kernel(Xte', Xtr', gamma) * alpha;
  results(end + 1) = struct('trainer', 'dense', 'tol', NaN, 'n_sv', numel(train), ...
                            'seconds', seconds, 'accuracy', mean((f > 0) == malignant(test)));

  fprintf('%-14s %6s %6s %10s %9s\n', 'trainer', 'tol', 'n_sv', 'time (s)', 'accuracy');
  for r = results
    tol_text = '-';
    if ~isnan(r.tol)
      tol_text = sprintf('%g', r.tol);
    end
    fprintf('%-14s %6s %6d %10.4f %9.4f\n', r.trainer, tol_text, r.n_sv, r.seconds, r.accuracy);
  end

  picture = '';
  if opts.plot
    if ~exist(out_dir, 'dir') && ~mkdir(out_dir)
      error('breast_cancer_demo:output', 'cannot make %s', out_dir);
    end
    picture = fullfile(out_dir, 'breast_cancer.png');
    plot_breast_cancer(picture, results, Xtr, malignant(train), Xte, malignant(test), cost);
    fprintf('\npicture: %s\n', picture);
  end
end

function r = result(trainer, tol, model, Xte, yte)
  r = struct('trainer', trainer, 'tol', tol, 'n_sv', size(model.sv, 1), ...
             'seconds', model.seconds, 'accuracy', mean(strcmp(skm_predict(model, Xte), yte)));
end
