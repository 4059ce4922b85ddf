% RUN_BENCH  Octave side of scripts/bench: the plug-ins and the vectorised forms.
%
%   run_bench(out_dir, mode)
%
%   mode is 'full' or 'quick'.  Writes into out_dir the benchmark data (raw doubles),
%   cases.txt for toolbox_bench (the same data and tolerances) and octave_results.txt.
%   The plug-ins and this folder must be on the path.
%
%   The greedy command has no cap on selections, so every case asks for a number
%   of selections K and gets it through tol: the vectorised fit runs first with a cap
%   of K selections and records the largest residual after every selection; tol is
%   then put between the largest residual after K selections and the smallest before
%   it, so the plug-in, with the same rule, stops after exactly K.  The data seeds
%   are chosen so that such a tol exists; where it does not (another Octave version,
%   other data) the case falls back to the largest K' < K that has one, and says so.
%   The sampled command runs with tol = 0 on K samples, so it selects all K.
function run_bench(out_dir, mode)
  gamma = 0.1;
  cost = 10;
  if strcmp(mode, 'quick')
    % n_samples, data seed, selections
    cases = {2000, 3, [500]; 20000, 4, [300]};
    sampled_counts = [500];
    n_new = 5000;
    min_total = 0.2;
  else
    cases = {2000, 3, [500, 1500]; 8000, 1, [1500]; 20000, 9, [1500]};
    sampled_counts = [500, 1500];
    n_new = 20000;
    min_total = 1;
  end
  n_sv = 2000;

  % glibc's malloc hands blocks above its mmap threshold to fresh mappings until a
  % freed block raises the threshold; without this, the first vectorised fit in a
  % process pays page faults for every growing matrix and runs about 3x slower.
  warm = zeros(3.9e6, 1);  % about 31 MB, under the 32 MB ceiling of the threshold
  clear warm;

  lines = {};
  R.greedy = struct('n', {}, 'k_asked', {}, 'k', {}, 'tol', {}, 't_train', {}, 't_ref', {}, ...
                    'n_sv', {}, 'same_sel', {}, 'alpha_rel', {}, 'bias', {}, 'bias_diff', {});
  R.empty = struct('n', {}, 't_train', {}, 'n_sv', {});
  R.sampled = struct('n', {}, 'tol', {}, 't_train', {}, 'n_sv', {}, 'bias', {}, 'repeatable', {});
  for c = 1:rows(cases)
    [n, seed, targets] = cases{c, :};
    [X, y] = bench_data(n, seed);
    stem = sprintf('n%d', n);
    write_doubles(fullfile(out_dir, [stem '_X.bin']), X);
    write_doubles(fullfile(out_dir, [stem '_y.bin']), y);

    % A call that selects nothing: the plug-in's fixed cost (its storage) at this size.
    [t_empty, out] = timed(@() greedy_train(X, y, [], gamma, cost, Inf), 3, min_total);
    R.empty(end + 1) = struct('n', n, 't_train', t_empty, 'n_sv', out{3});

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

      f = @() greedy_train(X, y, [], gamma, cost, tol);
      [t_train, out] = timed(f, 4, min_total);
      [alpha, sv, ns, bias] = out{:};
      same = ns == n_r && isequal(sv(:), sv_r(:));
      if same
        alpha_rel = max(abs(alpha - alpha_r)) / max(abs(alpha_r));
      else
        alpha_rel = NaN;
      end
      R.greedy(end + 1) = struct('n', n, 'k_asked', K, 'k', k, 'tol', tol, 't_train', t_train, ...
                                 't_ref', t_ref, 'n_sv', ns, 'same_sel', same, ...
                                 'alpha_rel', alpha_rel, 'bias', bias, ...
                                 'bias_diff', abs(bias - bias_r));
      name = sprintf('n%d_k%d', n, k);
      lines{end + 1} = sprintf('greedy %s %d 10 %.17g %.17g %.17g %d %s_X.bin %s_y.bin', ...
                               name, n, gamma, cost, tol, k, stem, stem);

      printf('greedy n=%d k=%d: greedy_train %.3f s, vectorised %.3f s, same selections %d\n', ...
             n, k, t_train, t_ref, same);
      fflush(stdout);
    end
  end

  % The sampled command on the first K samples of the first problem with tol = 0,
  % so that it stops when every sample is selected, after exactly K; its cost hardly
  % depends on the number of samples beyond that.  Its generator is restarted from 1
  % (by reloading the plug-in) before every call, as toolbox_bench does.
  [X, y] = bench_data(cases{1, 1}, cases{1, 2});
  for K = sampled_counts
    stem = sprintf('s%d', K);
    write_doubles(fullfile(out_dir, [stem '_X.bin']), X(:, 1:K));
    write_doubles(fullfile(out_dir, [stem '_y.bin']), y(1:K));
    [t_s, ns_s, bias_s, repeatable] = time_sampled(X(:, 1:K), y(1:K), gamma, cost, 0, min_total);
    R.sampled(end + 1) = struct('n', K, 'tol', 0, 't_train', t_s, 'n_sv', ns_s, 'bias', bias_s, ...
                                'repeatable', repeatable);
    lines{end + 1} = sprintf('sampled n%d_all %d 10 %.17g %.17g 0 %d %s_X.bin %s_y.bin', ...
                             K, K, gamma, cost, ns_s, stem, stem);
    printf('sampled n=%d: sampled_train %.3f s, %d selections\n', K, t_s, ns_s);
    fflush(stdout);
  end

  % Prediction: n_new new samples against n_sv support vectors.
  randn('state', 101);
  Z = randn(10, n_new);
  SV = randn(10, n_sv);
  alpha = randn(n_sv, 1);
  bias = 0.25;
  [t_p, out] = timed(@() kernel_predict(Z, SV, [], [], gamma, alpha, bias), 1, min_total);
  f_plugin = out{1};
  [t_v, out] = timed(@() predict_reference(Z, SV, gamma, alpha, bias), 1, min_total);
  f_vec = out{1};
  R.predict = struct('n_new', n_new, 'n_sv', n_sv, 't_plugin', t_p, 't_vec', t_v, ...
                     'rel_diff', max(abs(f_plugin - f_vec)) / max(abs(f_vec)));
  printf('predict %d x %d: kernel_predict %.3f s, vectorised %.3f s\n', n_new, n_sv, t_p, t_v);

  % A fit on ten samples: the cost of one call.
  [X, y] = bench_data(10, 7);
  write_doubles(fullfile(out_dir, 'ten_X.bin'), X);
  write_doubles(fullfile(out_dir, 'ten_y.bin'), y);
  tol = 1e-9;
  [t_t, out] = timed(@() greedy_train(X, y, [], gamma, cost, tol), 4, min_total);
  ns = out{3};
  [t_r, out] = timed(@() greedy_fit_reference(X, y, gamma, cost, tol, 10), 4, min_total);
  R.ten = struct('t_train', t_t, 't_ref', t_r, 'n_sv', ns, 'same_sel', isequal(out{2}(:), ...
                 greedy_train_selection(X, y, gamma, cost, tol)));
  lines{end + 1} = sprintf('greedy_small ten 10 10 %.17g %.17g %.17g %d ten_X.bin ten_y.bin', ...
                           gamma, cost, tol, ns);

  fid = fopen(fullfile(out_dir, 'cases.txt'), 'w');
  fprintf(fid, '# kind name n_samples dim gamma cost tol expected_selections X y\n');
  fprintf(fid, '%s\n', lines{:});
  fclose(fid);
  save('-text', fullfile(out_dir, 'octave_results.txt'), 'R');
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

% Mean time of f() over repeats that take at least min_total seconds together, and
% the nout outputs of its last call.
function [t, out] = timed(f, nout, min_total)
  out = cell(1, nout);
  t0 = tic;
  [out{:}] = f();
  reps = 1;
  while toc(t0) < min_total
    [out{:}] = f();
    reps += 1;
  end
  t = toc(t0) / reps;
end

function [t, n_sv, bias, repeatable] = time_sampled(X, y, gamma, cost, tol, min_total)
  total = 0;
  reps = 0;
  first = [];
  repeatable = true;
  while reps == 0 || total < min_total
    clear -f sampled_train;
    t0 = tic;
    [~, sv, ~, bias] = sampled_train(X, y, [], gamma, cost, tol);
    total += toc(t0);
    reps += 1;
    if isempty(first)
      first = sv;
    else
      repeatable = repeatable && isequal(sv, first);
    end
  end
  t = total / reps;
  n_sv = numel(first);
end

function sv = greedy_train_selection(X, y, gamma, cost, tol)
  [~, sv] = greedy_train(X, y, [], gamma, cost, tol);
  sv = sv(:);
end

function write_doubles(path, values)
  fid = fopen(path, 'w');
  fwrite(fid, values, 'double');
  fclose(fid);
end
