% TEN_OUTPUTS  One ten-output fit against ten one-output fits of the same data.
%
%   ten_outputs(out_dir, mode)
%
%   Fashion-MNIST (Debian's copy, idx files, gzipped): the first n_train training images
%   and the first n_test test images, pixels scaled to [0, 1], the ten classes coded
%   one against the rest as +1 / -1 target columns.  For each trainer, with
%   opts.threads = 8 (opts.seed = 1 for sampled_train), gamma = 0.01, cost = 10:
%     - one fit of all ten columns with tol 0.5;
%     - ten one-output fits, one per column, with the same tol;
%     - one fit of all ten columns capped at the largest single fit's size (opts.max_sv).
%   Each gives its wall time, support vectors, model bytes (support vectors, weights and
%   biases as doubles), the time to predict the test images and the test accuracy
%   (the class of the largest output).  Writes out_dir/ten_outputs.txt.
function ten_outputs(out_dir, mode)
  if strcmp(mode, 'quick')
    n_train = 1000;
    n_test = 2000;
  else
    n_train = 5000;
    n_test = 10000;
  end
  gamma = 0.01;
  cost = 10;
  tol = 0.5;
  threads = 8;
  [X, labels] = fashion_images('train', n_train);
  [Xt, labels_t] = fashion_images('t10k', n_test);
  K = 10;
  Y = -ones(n_train, K);
  Y(sub2ind(size(Y), (1:n_train)', labels + 1)) = 1;

  T = struct('trainer', {}, 'fit', {}, 'seconds', {}, 'n_sv', {}, 'distinct_sv', {}, ...
             'bytes', {}, 'predict_seconds', {}, 'accuracy', {}, 'stop', {});
  for trainer = {'greedy_train', 'sampled_train'}
    train = str2func(trainer{1});
    opts = struct('threads', threads);
    if strcmp(trainer{1}, 'sampled_train')
      opts.seed = 1;
    end
    decide = @(F) accuracy(F, labels_t);

    fit = @(Y, opts) fit_and_predict(train, X, Y, gamma, cost, tol, opts, Xt, threads);

    % All ten outputs in one fit.
    [t, sv, tp, F, stop] = fit(Y, opts);
    ns = numel(sv);
    T(end + 1) = row(trainer{1}, 'ten outputs, one fit', t, ns, ns, model_bytes(ns, K), tp, decide(F), stop);

    % One fit per output.
    t = 0;
    tp = 0;
    sizes = zeros(1, K);
    all_sv = [];
    F = zeros(n_test, K);
    for k = 1:K
      [tk, sv, tpk, F(:, k)] = fit(Y(:, k), opts);
      t += tk;
      tp += tpk;
      sizes(k) = numel(sv);
      all_sv = union(all_sv, sv);
    end
    T(end + 1) = row(trainer{1}, 'ten one-output fits', t, sum(sizes), numel(all_sv), ...
                     sum(arrayfun(@(n) model_bytes(n, 1), sizes)), tp, decide(F), ...
                     sprintf('largest %d', max(sizes)));

    % All ten outputs, no larger than the largest single fit.
    capped = opts;
    capped.max_sv = max(sizes);
    [t, sv, tp, F, stop] = fit(Y, capped);
    ns = numel(sv);
    T(end + 1) = row(trainer{1}, 'ten outputs, max_sv', t, ns, ns, model_bytes(ns, K), tp, decide(F), stop);
    for r = T(end - 2:end)
      printf('%s, %s: %.2f s, %d support vectors, accuracy %.4f\n', r.trainer, r.fit, ...
             r.seconds, r.n_sv, r.accuracy);
    end
    fflush(stdout);
  end
  info = struct('n_train', n_train, 'n_test', n_test, 'gamma', gamma, 'cost', cost, ...
                'tol', tol, 'threads', threads);
  save('-text', fullfile(out_dir, 'ten_outputs.txt'), 'T', 'info');
end

function r = row(trainer, fit, t, n_sv, distinct, bytes, tp, acc, stop)
  r = struct('trainer', trainer, 'fit', fit, 'seconds', t, 'n_sv', n_sv, ...
             'distinct_sv', distinct, 'bytes', bytes, 'predict_seconds', tp, ...
             'accuracy', acc, 'stop', stop);
end

% Support vectors (784 doubles each), K weights per support vector and K biases.
function b = model_bytes(n_sv, K)
  b = 8 * (784 * n_sv + K * n_sv + K);
end

% One fit of the targets Y (one column per output) with its wall time, and the test
% images' decision values F with the time to predict them.
function [t, sv, tp, F, stop] = fit_and_predict(train, X, Y, gamma, cost, tol, opts, Xt, threads)
  t0 = tic;
  [alpha, sv, ~, bias, info] = train(X, Y, [], gamma, cost, tol, opts);
  t = toc(t0);
  stop = info.stop;
  t0 = tic;
  F = kernel_predict(Xt, X(:, sv), [], [], gamma, alpha, bias, struct('threads', threads));
  tp = toc(t0);
end

% The fraction of samples whose largest output is that of their class.
function a = accuracy(F, labels)
  [~, c] = max(F, [], 2);
  a = mean(c - 1 == labels);
end
