function [results, picture] = demo(out_dir, varargin)
% DEMO  Train both sparse trainers on a breast cancer data set and compare them.
%
%   demo
%   demo(out_dir)
%   [results, picture] = demo(out_dir, 'quick', true)
%
%   Loads the Wisconsin diagnostic breast cancer data (569 samples, 30 features,
%   212 malignant, 357 benign) as shipped by Debian's python3-sklearn, and
%     - splits it into 70 % training and 30 % test samples by a fixed permutation
%       that does not use Octave's generator (see demo/fixed_split.m, seed 2024);
%     - standardises every feature by the mean and standard deviation of the
%       training part;
%     - fits GREEDY_TRAIN and SAMPLED_TRAIN at several tolerances, and the dense
%       least-squares SVM of all training samples as the reference;
%     - predicts the test part with KERNEL_PREDICT and prints, for every fit, the
%       tolerance, the number of support vectors, the training time and the test
%       accuracy;
%     - writes demo.png into out_dir: test accuracy against the number of support
%       vectors, and the decision function of a model of the first two principal
%       components with its support vectors marked.
%
%   The kernel scale is gamma = 1/dim: two standardised samples are about 2*dim
%   apart in squared distance, so typical kernel values are near exp(-2).  The
%   regularisation is cost = 1, that is 0.5 on the kernel diagonal.  Both are fixed,
%   not tuned on the test part.  SAMPLED_TRAIN is cleared before every fit, so every
%   fit starts its generator afresh and the whole table is reproducible.
%
%   The plug-ins must be on the path ahead of this folder, whose help scripts share
%   their names: addpath this folder first, then the octave folder of a build.  out_dir
%   defaults to the folder demo beside it, for instance build/demo.
%
%   Options, as name/value pairs
%     'quick'  true: tolerances 0.5 and 0.1 only (default false)
%     'plot'   false: write no picture (default true)
%     'data'   the data file (default: where python3-sklearn installs it)
%
%   Outputs
%     results  struct array with fields trainer, tol, n_sv, seconds, accuracy, one
%              element per row of the table; the last is the dense reference, tol NaN
%     picture  the file written, or '' without a picture

  opts = struct('quick', false, 'plot', true, ...
                'data', '/usr/lib/python3/dist-packages/sklearn/datasets/data/breast_cancer.csv');
  for k = 1:2:numel(varargin)
    if ! isfield(opts, varargin{k})
      error('demo:option', 'unknown option: %s', varargin{k});
    end
    opts.(varargin{k}) = varargin{k + 1};
  end

  if exist('greedy_train') != 3 || exist('sampled_train') != 3 || exist('kernel_predict') != 3
    % The help scripts beside this file share the plug-ins' names; '-end' would
    % not do, as Octave's own demo would then come first.
    error('demo:plugins', ['the plug-ins are not on the path ahead of the help scripts: ' ...
                           'addpath the octave folder of a build']);
  end
  if nargin < 1 || isempty(out_dir)
    out_dir = fullfile(fileparts(fileparts(which('greedy_train'))), 'demo');
  end
  addpath(fullfile(fileparts(mfilename('fullpath')), 'demo'));

  if opts.quick
    tolerances = [0.5, 0.1];
  else
    tolerances = [0.99, 0.8, 0.5, 0.3, 0.1, 0.01];
  end

  [X, y] = load_breast_cancer(opts.data);
  [train, test] = fixed_split(columns(X), 0.3, 2024);
  mu = mean(X(:, train), 2);
  sigma = std(X(:, train), 0, 2);
  Xtr = (X(:, train) - mu) ./ sigma;
  Xte = (X(:, test) - mu) ./ sigma;
  ytr = y(train);
  yte = y(test);
  gamma = 1 / rows(X);
  cost = 1;
  printf('breast cancer data: %d features, %d training and %d test samples; gamma %.4g, cost %g\n\n', ...
         rows(X), numel(train), numel(test), gamma, cost);

  results = struct('trainer', {}, 'tol', {}, 'n_sv', {}, 'seconds', {}, 'accuracy', {});
  for trainer = {'greedy_train', 'sampled_train'}
    for tol = tolerances
      % By name, not by handle: a live handle would keep the plug-in loaded
      % through the clear, and its generator would go on from the last fit.
      clear sampled_train
      tic;
      [alpha, sv_index, n_sv, bias] = feval(trainer{1}, Xtr, ytr, [], gamma, cost, tol);
      seconds = toc;
      f = kernel_predict(Xte, Xtr(:, sv_index), [], [], gamma, alpha, bias);
      results(end + 1) = struct('trainer', trainer{1}, 'tol', tol, 'n_sv', n_sv, ...
                                'seconds', seconds, 'accuracy', accuracy(f, yte));
    end
  end

  tic;
  [alpha, bias] = dense_train(Xtr, ytr, gamma, cost);
  seconds = toc;
  f = bias + gaussian_kernel(Xte, Xtr, gamma) * alpha;
  results(end + 1) = struct('trainer', 'dense', 'tol', NaN, 'n_sv', numel(train), ...
                            'seconds', seconds, 'accuracy', accuracy(f, yte));

  printf('%-14s %6s %6s %10s %9s\n', 'trainer', 'tol', 'n_sv', 'time (s)', 'accuracy');
  for r = results
    tol_text = '-';
    if ! isnan(r.tol)
      tol_text = sprintf('%g', r.tol);
    end
    printf('%-14s %6s %6d %10.4f %9.4f\n', r.trainer, tol_text, r.n_sv, r.seconds, r.accuracy);
  end

  picture = '';
  if opts.plot
    if ! exist(out_dir, 'dir') && ! mkdir(out_dir)
      error('demo:output', 'cannot make %s', out_dir);
    end
    picture = fullfile(out_dir, 'demo.png');
    plot_demo(picture, results, Xtr, ytr, Xte, yte, cost);
    printf('\npicture: %s\n', picture);
  end
end

function a = accuracy(f, y)
  % A decision value of exactly 0 counts as wrong for either class.
  a = mean(sign(f(:)) == y(:));
end
