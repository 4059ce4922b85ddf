function skm_fashion(sizes, varargin)
% SKM_FASHION  The toolbox with its defaults on Fashion-MNIST subsets, the peer of svc_fashion.py.
%
%   skm_fashion([5000, 10000, 20000])
%   skm_fashion(sizes, Name, Value, ...)
%
%   For every size N: the first N training images as they are in the files (pixel
%   values 0 .. 255), skm_fit with its defaults (or the options given), evaluated on
%   all 10000 test images.  One line per size: fit and predict seconds, their sum,
%   test accuracy and number of support vectors, as svc_fashion.py prints them for
%   scikit-learn's SVC on the same images.  A 'Threads' option goes to skm_predict
%   too, so that fit and prediction run on as many threads.
  folder = '/usr/share/datasets/fashion-mnist';
  X = skm_read_idx(fullfile(folder, 'train-images-idx3-ubyte.gz'));
  y = skm_read_idx(fullfile(folder, 'train-labels-idx1-ubyte.gz'));
  Xt = skm_read_idx(fullfile(folder, 't10k-images-idx3-ubyte.gz'));
  yt = skm_read_idx(fullfile(folder, 't10k-labels-idx1-ubyte.gz'));
  X = double(reshape(X, size(X, 1), []));
  Xt = double(reshape(Xt, size(Xt, 1), []));
  fprintf('%8s %8s %10s %8s %9s %6s  skm_fit %s\n', 'n_train', 'fit_s', 'predict_s', 'total_s', ...
          'accuracy', 'n_sv', options_text(varargin));
  predict_options = {};
  given = find(strcmpi(varargin(1:2:end), 'Threads'), 1);
  if ! isempty(given)
    predict_options = varargin(2 * given - 1:2 * given);
  end
  for n = sizes
    started = tic;
    model = skm_fit(X(1:n, :), y(1:n), varargin{:});
    fit_s = toc(started);
    started = tic;
    accuracy = mean(skm_predict(model, Xt, predict_options{:}) == yt);
    predict_s = toc(started);
    fprintf('%8d %8.1f %10.1f %8.1f %9.4f %6d  %s, %s trainer, gamma %.4g, stopped by %s\n', n, fit_s, ...
            predict_s, fit_s + predict_s, accuracy, size(model.sv, 1), model.strategy, ...
            strjoin(unique(cellstr(model.trainer)), '/'), model.gamma, ...
            strjoin(unique(cellstr(model.stop)), '/'));
  end
end

function text = options_text(options)
  if isempty(options)
    text = 'defaults';
    return;
  end
  parts = cell(1, numel(options));
  for k = 1:numel(options)
    if ischar(options{k})
      parts{k} = options{k};
    else
      parts{k} = mat2str(options{k});
    end
  end
  text = strjoin(parts, ' ');
end
