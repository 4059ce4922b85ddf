% RUN_BENCH  First step of scripts/bench: the data, the tolerances and the vectorised forms.
%
%   run_bench(out_dir, mode)
%
%   mode is 'full' or 'quick'.  Writes into out_dir the benchmark data (raw doubles),
%   cases.txt for toolbox_bench and numpy_peer.py (the same data and tolerances),
%   plan.txt for plugin_fits and storage_row (what to call, with the vectorised
%   results to compare with), storage_cases.txt (one storage row a line) and
%   reference_results.txt (the vectorised timings).  This folder must be on the path.
%
%   The greedy command stops on tol, so every case asks for a number of selections K
%   and gets it through tol: the vectorised fit runs first with a cap of K selections
%   and records the largest residual after every selection; tol is then put between
%   the largest residual after K selections and the smallest before it, so the
%   plug-in, with the same rule, stops after exactly K.  The data seeds are chosen so
%   that such a tol exists; where it does not (another Octave version, other data) the
%   case falls back to the largest K' < K that has one, and says so.  The sampled
%   command runs with tol = 0 on K samples, so it selects all K.
%
%   The cases of 10 features are bench_data's; the wide case (784 features) takes the
%   first Fashion-MNIST training images, the square roots of pixel / 255, class 0
%   against the rest as +1 / -1, with gamma 0.016 (the demo's settings).
function run_bench(out_dir, mode)
  P.gamma = 0.1;
  P.cost = 10;
  if strcmp(mode, 'quick')
    % n_samples, data seed (0: Fashion-MNIST), selections, features
    cases = {2000, 3, [500], 10; 20000, 4, [300], 10; 2000, 0, [300], 784};
    sampled_counts = [500];
    n_new = 5000;
    P.min_total = 0.2;
    storage_sizes = [20000];
    storage_sampled = 50000;
  else
    cases = {2000, 3, [500, 1500], 10; 8000, 1, [1500], 10; 20000, 9, [1500], 10; 20000, 0, [1500], 784};
    sampled_counts = [500, 1500];
    n_new = 20000;
    P.min_total = 1;
    storage_sizes = [20000, 100000];
    storage_sampled = 200000;
  end
  n_sv = 2000;
  gamma = P.gamma;
  cost = P.cost;

  % glibc's malloc hands blocks above its mmap threshold to fresh mappings until a
  % freed block raises the threshold; without this, the first vectorised fit in a
  % process pays page faults for every growing matrix and runs about 3x slower.
  warm = zeros(3.9e6, 1);  % about 31 MB, under the 32 MB ceiling of the threshold
  clear warm;

  lines = {};
  P.empty = struct('n', {}, 'dim', {}, 'gamma', {}, 'stem', {});
  P.greedy = struct('name', {}, 'n', {}, 'dim', {}, 'gamma', {}, 'stem', {}, 'k_asked', {}, 'k', {}, ...
                    'tol', {}, 'sv', {}, 'alpha', {}, 'bias', {});
  P.sampled = struct('n', {}, 'stem', {});
  R.greedy = struct('n', {}, 'k', {}, 't_ref', {});
  for c = 1:rows(cases)
    [n, seed, targets, dim] = cases{c, :};
    stem = sprintf('n%d', n);
    gamma = P.gamma;
    if seed == 0
      [X, labels] = fashion_images('train', n);
      X = sqrt(X);
      y = 2 * (labels == 0) - 1;
      stem = sprintf('n%d_d%d', n, dim);
      gamma = 0.016;
    else
      [X, y] = bench_data(n, seed);
    end
    assert(rows(X) == dim);
    write_doubles(fullfile(out_dir, [stem '_X.bin']), X);
    write_doubles(fullfile(out_dir, [stem '_y.bin']), y);
    P.empty(end + 1) = struct('n', n, 'dim', dim, 'gamma', gamma, 'stem', stem);

    for K = targets
      tic;
      [alpha_r, sv_r, n_r, bias_r, trace] = greedy_fit_reference(X, y, gamma, cost, 0, K);
      t_ref = toc;
      [k, tol] = tol_for(trace, n_r);
      if k != K
        printf('note: n=%d: no tolerance stops after exactly %d selections; using %d\n', n, K, k);
        tic;
        [alpha_r, sv_r, n_r, bias_r] = greedy_fit_reference(X, y, gamma, cost, 0, k);
        t_ref = toc;
      end
      name = sprintf('n%d_k%d', n, k);
      if dim != 10
        name = sprintf('%s_d%d', name, dim);
      end
      P.greedy(end + 1) = struct('name', name, 'n', n, 'dim', dim, 'gamma', gamma, 'stem', stem, ...
                                 'k_asked', K, 'k', k, 'tol', tol, 'sv', sv_r(:), 'alpha', alpha_r(:), ...
                                 'bias', bias_r);
      R.greedy(end + 1) = struct('n', n, 'k', k, 't_ref', t_ref);
      lines{end + 1} = sprintf('greedy %s %d %d %.17g %.17g %.17g %d %s_X.bin %s_y.bin', ...
                               name, n, dim, gamma, cost, tol, k, stem, stem);
      % The reference's selections, 1-based, for the NumPy peer's agreement column.
      write_doubles(fullfile(out_dir, [name '_sv.bin']), sv_r);
      printf('greedy %s: vectorised %.3f s\n', name, t_ref);
      fflush(stdout);
    end
  end

  % The sampled command on the first K samples of the first problem with tol = 0,
  % so that it stops when every sample is selected, after exactly K; its cost hardly
  % depends on the number of samples beyond that.
  gamma = P.gamma;
  [X, y] = bench_data(cases{1, 1}, cases{1, 2});
  for K = sampled_counts
    stem = sprintf('s%d', K);
    write_doubles(fullfile(out_dir, [stem '_X.bin']), X(:, 1:K));
    write_doubles(fullfile(out_dir, [stem '_y.bin']), y(1:K));
    P.sampled(end + 1) = struct('n', K, 'stem', stem);
    lines{end + 1} = sprintf('sampled n%d_all %d 10 %.17g %.17g 0 %d %s_X.bin %s_y.bin', ...
                             K, K, gamma, cost, K, stem, stem);
  end

  % Prediction: n_new new samples against n_sv support vectors.
  randn('state', 101);
  Z = randn(10, n_new);
  SV = randn(10, n_sv);
  alpha = randn(n_sv, 1);
  bias = 0.25;
  write_doubles(fullfile(out_dir, 'predict_Z.bin'), Z);
  write_doubles(fullfile(out_dir, 'predict_SV.bin'), SV);
  write_doubles(fullfile(out_dir, 'predict_model.bin'), [gamma; bias; alpha]);
  [t_v, out] = timed(@() predict_reference(Z, SV, gamma, alpha, bias), 1, P.min_total);
  write_doubles(fullfile(out_dir, 'predict_f.bin'), out{1});
  P.predict = struct('n_new', n_new, 'n_sv', n_sv, 'f', out{1});
  R.predict = struct('n_new', n_new, 'n_sv', n_sv, 't_vec', t_v);
  printf('predict %d x %d: vectorised %.3f s\n', n_new, n_sv, t_v);

  % A fit on ten samples: the cost of one call.
  [X, y] = bench_data(10, 7);
  write_doubles(fullfile(out_dir, 'ten_X.bin'), X);
  write_doubles(fullfile(out_dir, 'ten_y.bin'), y);
  P.ten = struct('tol', 1e-9);
  [t_r, out] = timed(@() greedy_fit_reference(X, y, gamma, cost, P.ten.tol, 10), 4, P.min_total);
  P.ten.sv = out{2}(:);
  R.ten = struct('t_ref', t_r);
  lines{end + 1} = sprintf('greedy_small ten 10 10 %.17g %.17g %.17g %d ten_X.bin ten_y.bin', ...
                           gamma, cost, P.ten.tol, out{3});

  % Storage rows: one-dimensional samples; a call that selects nothing (tol Inf) and one
  % that stops after 50 selections, through a tol found as above.
  srows = {sprintf('none %d Inf', storage_sampled)};
  for n = storage_sizes
    [X, y] = storage_data(n);
    [~, ~, n_r, ~, trace] = greedy_fit_reference(X, y, 1, 10, 0, 50);
    [k, tol] = tol_for(trace, n_r);
    srows{end + 1} = sprintf('greedy_train %d Inf', n);
    srows{end + 1} = sprintf('greedy_train %d %.17g %d', n, tol, k);
  end
  srows{end + 1} = sprintf('sampled_train %d Inf', storage_sampled);
  fid = fopen(fullfile(out_dir, 'storage_cases.txt'), 'w');
  fprintf(fid, '%s\n', srows{:});
  fclose(fid);

  fid = fopen(fullfile(out_dir, 'cases.txt'), 'w');
  fprintf(fid, '# kind name n_samples dim gamma cost tol expected_selections X y\n');
  fprintf(fid, '%s\n', lines{:});
  fclose(fid);
  save('-text', fullfile(out_dir, 'plan.txt'), 'P');
  save('-text', fullfile(out_dir, 'reference_results.txt'), 'R');
end

% Number of selections k <= K that a tolerance can stop at, and that tolerance:
% trace(k + 1) is the largest residual after k selections, and the fit selects
% again while it is >= tol, so tol must lie in (trace(k + 1), min(trace(1:k))].
% The margin of 1e-6 relative keeps the choice clear of rounding differences
% between the vectorised fit and the plug-in.
function [k, tol] = tol_for(trace, K)
  for k = K:-1:1
    lo = min(trace(1:k));
    hi = trace(k + 1);
    if hi < lo * (1 - 1e-6)
      tol = sqrt(lo * hi);
      return;
    end
  end
  error('run_bench: no tolerance stops the fit after 1 .. %d selections', K);
end
