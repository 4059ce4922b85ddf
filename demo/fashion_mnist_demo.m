function results = fashion_mnist_demo(out_dir, varargin)
% FASHION_MNIST_DEMO  One ten-class model of the 60000 Fashion-MNIST training images.
%
%   fashion_mnist_demo
%   fashion_mnist_demo(out_dir)
%   results = fashion_mnist_demo(out_dir, Name, Value, ...)
%
%   Reads Fashion-MNIST (Debian package dataset-fashion-mnist: 60000 training and
%   10000 test images of 28 x 28 pixels, 10 classes of clothing; MIT licence, see
%   /usr/share/doc/dataset-fashion-mnist) from its gzipped IDX files with
%   SKM_READ_IDX, fits one model of ten outputs to the training images with SKM_FIT
%   and all cores, and evaluates it on the test images.  It prints the settings, the
%   number of support vectors, the model's size, the training and prediction times
%   and the test accuracy beside the figure the dataset's authors list for a
%   Gaussian-kernel SVM (0.897, C = 10), and writes three pictures into out_dir:
%     fashion_accuracy.png         test accuracy against the number of support
%                                  vectors (with 'curve_count', also the fit's
%                                  validation curve)
%     fashion_confusion.png        the confusion matrix of the test images
%     fashion_support_vectors.png  the first support vectors of every class
%
%   The settings were found on training images alone (bench/svc/tune_fashion.m);
%   the test images choose nothing.  The accuracies at
%   a few sizes in the first picture come from models of the first k support vectors
%   solved densely (private/first_k_model.m), which a fit with MaxSV = k returns up
%   to rounding.  With 'curve_count', that many test images are also the fit's
%   Validation set, only to draw its curve: the trainer reports their error for every
%   model size as it goes (this costs training time).
%
%   Options, as name/value pairs
%     'train_count'  training images used, the first ones (default 60000)
%     'test_count'   test images used, the first ones (default 10000)
%     'plot'         false: write no picture (default true)
%     'threads'      threads of the fit and the prediction (default: all cores)
%     'max_sv'       at most this many support vectors (default Inf: until tol or
%                    the trainer's capacity; scripts/demo --quick gives 2000)
%     'curve_count'  test images of the validation curve (default 0: no curve)
%     'folder'       where the data files are (default /usr/share/datasets/fashion-mnist)
%
%   Output: results, a struct with fields accuracy, n_sv, megabytes, train_seconds,
%   predict_seconds, wall_seconds, curve_sizes, curve_accuracy (the first picture's
%   points), confusion (true class by row) and pictures (the files written).
%
%   See also BREAST_CANCER_DEMO, SKM_FIT, SKM_READ_IDX.

  opts = struct('train_count', 60000, 'test_count', 10000, 'plot', true, 'threads', [], ...
                'curve_count', 0, 'max_sv', Inf, 'folder', '/usr/share/datasets/fashion-mnist');
  opts = demo_options(opts, varargin, 'fashion_mnist_demo');
  if nargin < 1 || isempty(out_dir)
    out_dir = pwd;
  end
  if isempty(opts.threads)
    if exist('OCTAVE_VERSION', 'builtin') ~= 0
      opts.threads = nproc();
    else
      opts.threads = maxNumCompThreads();
    end
  end
  wall = tic;
  names = {'T-shirt/top', 'Trouser', 'Pullover', 'Dress', 'Coat', 'Sandal', 'Shirt', ...
           'Sneaker', 'Bag', 'Ankle boot'};
  fprintf('Fashion-MNIST: 28 x 28 pixel images of 10 classes of clothing (Debian dataset-fashion-mnist)\n');
  fprintf('machine: %s, %d cores used\n', machine_name(), opts.threads);

  fprintf('reading the gzipped IDX files in %s ...\n', opts.folder);
  started = tic;
  [X, y] = read_part(opts.folder, 'train', opts.train_count);
  [Xt, yt] = read_part(opts.folder, 't10k', opts.test_count);
  fprintf('  %d training and %d test images read in %.1f s\n', size(X, 1), size(Xt, 1), toc(started));

  % Square roots of the intensities: the difference between two dark pixels counts
  % as much as between two bright ones, which suits the Gaussian kernel here.
  X = sqrt(X / 255);
  Xt = sqrt(Xt / 255);
  settings = struct('Trainer', 'sampled', 'Gamma', 0.016, 'Cost', 10, 'Tol', 0.01, ...
                    'MaxSV', opts.max_sv, 'Standardize', false, 'Seed', 1, 'Threads', opts.threads, ...
                    'Strategy', 'shared');
  cap = '';
  if isfinite(settings.MaxSV)
    cap = sprintf(', at most %d support vectors', settings.MaxSV);
  end
  fprintf('settings: square roots of pixel / 255, not standardised; %s trainer, gamma %g, cost %g, tol %g%s, seed %d, %d threads\n', ...
          settings.Trainer, settings.Gamma, settings.Cost, settings.Tol, cap, settings.Seed, settings.Threads);
  fprintf('fitting one model of 10 outputs to %d images (the trainer reports its progress) ...\n', size(X, 1));
  started = tic;
  curve = min(opts.curve_count, size(Xt, 1));
  if curve > 0
    settings.Validation = {Xt(1:curve, :), yt(1:curve)};
  end
  model = skm_fit(X, y, settings, 'Verbose', true);
  train_seconds = toc(started);

  fprintf('predicting %d test images ...\n', size(Xt, 1));
  started = tic;
  label = skm_predict(model, Xt, 'Threads', opts.threads);
  predict_seconds = toc(started);
  accuracy = mean(label == yt);
  n_sv = size(model.sv, 1);
  bytes = whos('model');
  megabytes = bytes.bytes / 2^20;
  confusion = accumarray([double(yt) + 1, double(label) + 1], 1, [10, 10]);

  fprintf('\n');
  fprintf('  support vectors   %d of %d training images, stopped by %s\n', n_sv, size(X, 1), model.stop);
  fprintf('  model size        %.1f MB\n', megabytes);
  fprintf('  training time     %.1f s (the trainer alone %.1f s)\n', train_seconds, model.seconds);
  fprintf('  prediction time   %.1f s for %d images\n', predict_seconds, size(Xt, 1));
  fprintf('  test accuracy     %.4f   (the dataset''s authors: 0.897 for a Gaussian-kernel SVC, C = 10)\n', ...
          accuracy);
  for c = 1:10
    fprintf('    %-12s %.3f\n', names{c}, confusion(c, c) / sum(confusion(c, :)));
  end

  sizes = curve_sizes(n_sv);
  curve_accuracy = zeros(size(sizes));
  pictures = {};
  if opts.plot
    fprintf('\naccuracy of the first k support vectors, for the first picture:\n');
    targets = 2 * double(bsxfun(@eq, double(y(model.sv_index)), 0:9)) - 1;
    for i = 1:numel(sizes)
      if sizes(i) == n_sv
        curve_accuracy(i) = accuracy;
      else
        curve_accuracy(i) = mean(skm_predict(first_k_model(model, sizes(i), targets), Xt, ...
                                             'Threads', opts.threads) == yt);
      end
      fprintf('  k = %5d: %.4f\n', sizes(i), curve_accuracy(i));
    end
    if ~exist(out_dir, 'dir') && ~mkdir(out_dir)
      error('fashion_mnist_demo:output', 'cannot make %s', out_dir);
    end
    fprintf('drawing the pictures ...\n');
    pictures = plot_fashion(out_dir, model, sizes, curve_accuracy, confusion, names, y(model.sv_index), curve);
    fprintf('  %s\n', pictures{:});
  end
  wall_seconds = toc(wall);
  fprintf('wall time of the demo: %.1f s\n', wall_seconds);
  results = struct('accuracy', accuracy, 'n_sv', n_sv, 'megabytes', megabytes, ...
                   'train_seconds', train_seconds, 'predict_seconds', predict_seconds, ...
                   'wall_seconds', wall_seconds, 'curve_sizes', sizes, ...
                   'curve_accuracy', curve_accuracy, 'confusion', confusion, ...
                   'pictures', {pictures});
end

function [X, y] = read_part(folder, part, count)
  images = fullfile(folder, [part '-images-idx3-ubyte.gz']);
  if exist(images, 'file') ~= 2
    error('fashion_mnist_demo:data', 'no %s: install the Debian package dataset-fashion-mnist', images);
  end
  X = skm_read_idx(images);
  y = skm_read_idx(fullfile(folder, [part '-labels-idx1-ubyte.gz']));
  count = min(count, size(X, 1));
  X = double(reshape(X(1:count, :, :), count, []));
  y = y(1:count);
end

function sizes = curve_sizes(n_sv)
  sizes = [250, 500, 1000, 2000, 3000, 4000, 6000, 8000];
  sizes = [sizes(sizes < n_sv), n_sv];
end

function name = machine_name()
  name = computer();
  fid = fopen('/proc/cpuinfo', 'r');
  if fid < 0
    return;
  end
  text = fread(fid, Inf, '*char')';
  fclose(fid);
  found = regexp(text, 'model name\s*:\s*([^\n]*)', 'tokens', 'once');
  if ~isempty(found)
    name = strtrim(found{1});
  end
end
