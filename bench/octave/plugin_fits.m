% PLUGIN_FITS  Times the plug-ins on the path on the cases of run_bench's plan.
%
%   plugin_fits(out_dir, label, thread_counts)
%
%   Every whole fit, the calls without a selection, prediction and the ten-sample fit,
%   called with the six (seven) arguments, so that any build of the plug-ins can be
%   timed by the same script; then, for each count in thread_counts (none for a build
%   without options), the whole fits and prediction with opts.threads set, checked to
%   give the bits of the call without options.  Writes out_dir/plugin_<label>.txt.
function plugin_fits(out_dir, label, thread_counts)
  load(fullfile(out_dir, 'plan.txt'), 'P');
  cost = P.cost;
  min_total = P.min_total;

  % As in run_bench: a freed block raises malloc's mmap threshold, as in a session
  % that has done some work.
  warm = zeros(3.9e6, 1);
  clear warm;

  Q.label = label;
  Q.empty = struct('n', {}, 'dim', {}, 't', {}, 'n_sv', {});
  for e = P.empty
    [X, y] = case_data(out_dir, e.stem, e.n, e.dim);
    [t, out] = timed(@() greedy_train(X, y, [], e.gamma, cost, Inf), 3, min_total);
    Q.empty(end + 1) = struct('n', e.n, 'dim', e.dim, 't', t, 'n_sv', out{3});
  end

  Q.greedy = struct('name', {}, 'n', {}, 'dim', {}, 'k', {}, 't', {}, 'n_sv', {}, 'same_sel', {}, ...
                    'alpha_rel', {}, 'bias', {}, 'bias_diff', {}, 'threads', {});
  for g = P.greedy
    [X, y] = case_data(out_dir, g.stem, g.n, g.dim);
    gamma = g.gamma;
    [t, out] = timed(@() greedy_train(X, y, [], gamma, cost, g.tol), 4, min_total);
    [alpha, sv, ns, bias] = out{:};
    same = ns == g.k && isequal(sv(:), g.sv);
    alpha_rel = NaN;
    if same
      alpha_rel = max(abs(alpha - g.alpha)) / max(abs(g.alpha));
    end
    threads = struct('count', {}, 't', {}, 'same_bits', {});
    for T = thread_counts
      opts = struct('threads', T);
      [tt, o] = timed(@() greedy_train(X, y, [], gamma, cost, g.tol, opts), 4, min_total);
      threads(end + 1) = struct('count', T, 't', tt, 'same_bits', isequal(o, out));
    end
    Q.greedy(end + 1) = struct('name', g.name, 'n', g.n, 'dim', g.dim, 'k', g.k, 't', t, 'n_sv', ns, 'same_sel', same, ...
                               'alpha_rel', alpha_rel, 'bias', bias, ...
                               'bias_diff', abs(bias - g.bias), 'threads', threads);
    printf('%s: greedy %s: %.3f s%s\n', label, g.name, t, thread_text(threads));
    fflush(stdout);
  end

  % The sampled command's generator is restarted (the plug-in reloaded) before every
  % call, as toolbox_bench restarts its own, so that every call makes the same draws.
  Q.sampled = struct('n', {}, 't', {}, 'n_sv', {}, 'bias', {}, 'repeatable', {}, 'threads', {});
  gamma = P.gamma;
  for s = P.sampled
    [X, y] = case_data(out_dir, s.stem, s.n, 10);
    [t, out, repeatable] = time_sampled(@() sampled_train(X, y, [], gamma, cost, 0), min_total);
    threads = struct('count', {}, 't', {}, 'same_bits', {});
    for T = thread_counts
      opts = struct('threads', T);
      [tt, o] = time_sampled(@() sampled_train(X, y, [], gamma, cost, 0, opts), min_total);
      threads(end + 1) = struct('count', T, 't', tt, 'same_bits', isequal(o, out));
    end
    Q.sampled(end + 1) = struct('n', s.n, 't', t, 'n_sv', out{3}, 'bias', out{4}, ...
                                'repeatable', repeatable, 'threads', threads);
    printf('%s: sampled n=%d: %.3f s%s\n', label, s.n, t, thread_text(threads));
    fflush(stdout);
  end

  p = P.predict;
  Z = read_doubles(fullfile(out_dir, 'predict_Z.bin'), [10, p.n_new]);
  SV = read_doubles(fullfile(out_dir, 'predict_SV.bin'), [10, p.n_sv]);
  model = read_doubles(fullfile(out_dir, 'predict_model.bin'), [p.n_sv + 2, 1]);
  bias = model(2);
  alpha = model(3:end);
  [t, out] = timed(@() kernel_predict(Z, SV, [], [], gamma, alpha, bias), 1, min_total);
  threads = struct('count', {}, 't', {}, 'same_bits', {});
  for T = thread_counts
    opts = struct('threads', T);
    [tt, o] = timed(@() kernel_predict(Z, SV, [], [], gamma, alpha, bias, opts), 1, min_total);
    threads(end + 1) = struct('count', T, 't', tt, 'same_bits', isequal(o, out));
  end
  Q.predict = struct('n_new', p.n_new, 'n_sv', p.n_sv, 't', t, ...
                     'rel_diff', max(abs(out{1} - p.f)) / max(abs(p.f)), 'threads', threads);
  printf('%s: predict %d x %d: %.3f s%s\n', label, p.n_new, p.n_sv, t, thread_text(threads));

  X = read_doubles(fullfile(out_dir, 'ten_X.bin'), [10, 10]);
  y = read_doubles(fullfile(out_dir, 'ten_y.bin'), [10, 1]);
  [t, out] = timed(@() greedy_train(X, y, [], gamma, cost, P.ten.tol), 4, min_total);
  Q.ten = struct('t', t, 'n_sv', out{3}, 'same_sel', isequal(out{2}(:), P.ten.sv));

  save('-text', fullfile(out_dir, ['plugin_' label '.txt']), 'Q');
end

function [X, y] = case_data(out_dir, stem, n, dim)
  X = read_doubles(fullfile(out_dir, [stem '_X.bin']), [dim, n]);
  y = read_doubles(fullfile(out_dir, [stem '_y.bin']), [n, 1]);
end

% Mean time of calls of f, each with a freshly loaded sampled_train, over at least
% min_total seconds; the outputs of the first call, and whether every call gave them.
function [t, first, repeatable] = time_sampled(f, min_total)
  total = 0;
  reps = 0;
  first = {};
  repeatable = true;
  out = cell(1, 4);
  while reps == 0 || total < min_total
    clear -f sampled_train;
    t0 = tic;
    [out{:}] = f();
    total += toc(t0);
    reps += 1;
    if isempty(first)
      first = out;
    else
      repeatable = repeatable && isequal(out, first);
    end
  end
  t = total / reps;
end

function s = thread_text(threads)
  s = '';
  for r = threads
    s = [s, sprintf('; %d threads %.3f s', r.count, r.t)];
  end
end
