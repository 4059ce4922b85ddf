% BATCH_BENCH  A tuning grid as one batch against the same fits one after another.
%
%   octave-cli --no-history bench/octave/batch_bench.m PLUGIN_DIR [quick]
%
%   The grid is 5 folds x 4 gammas = 20 fits, each on the other folds' samples with its
%   own fold as validation set: greedy_train on 3000 samples of 20 features (at most
%   300 selections) and sampled_train on 20000 (at most 600).  At 1, 4 and every
%   processor's threads it times the 20 calls one after another, each with opts.threads
%   threads, and the one batch call with opts.threads fits at once, checks that both
%   give the same bits and prints the wall times, their ratio and the processor time
%   of each (all threads together: on a shared machine the wall time follows the load,
%   the processor time the work).
args = argv ();
addpath (args{1});
quick = numel (args) > 1 && strcmp (args{2}, "quick");
threads = unique ([1, 4, nproc()]);
gammas = [0.01, 0.02, 0.04, 0.08];
folds = 5;
printf ("%-14s %7s %7s %12s %12s %8s %14s %14s\n", "trainer", "samples", "threads", "one by one", "batch", "ratio", ...
        "cpu one by one", "cpu batch");
for trainer = {"greedy_train", "sampled_train"}
  if (strcmp (trainer{1}, "greedy_train"))
    n = 3000;  most = 300;
  else
    n = 20000;  most = 600;
  end
  if (quick) n = n / 4;  most = most / 3; end
  randn ("state", 42);
  X = randn (20, n);
  y = sign (sin (X(1, :)) .* X(2, :) + 0.3 * randn (1, n))';
  fold = mod (0:n - 1, folds) + 1;
  [f, g] = ndgrid (1:folds, gammas);
  batch = struct ("samples", arrayfun (@(k) find (fold != k), f(:)', "UniformOutput", false), ...
                  "validation", arrayfun (@(k) find (fold == k), f(:)', "UniformOutput", false), ...
                  "gamma", num2cell (g(:)'), "max_sv", most, "seed", 1);
  if (strcmp (trainer{1}, "greedy_train")) batch = rmfield (batch, "seed"); end
  train = str2func (trainer{1});
  for t = threads
    t0 = tic;  c0 = cputime ();
    single = cell (1, numel (batch));
    for b = 1:numel (batch)
      opts = struct ("threads", t, "max_sv", most, "validation", {{X(:, batch(b).validation), y(batch(b).validation)}});
      if (isfield (batch, "seed")) opts.seed = 1; end
      [a, s] = train (X(:, batch(b).samples), y(batch(b).samples), [], batch(b).gamma, 10, 0.01, opts);
      single{b} = {a, batch(b).samples(s)(:)};
    end
    one_by_one = toc (t0);  cpu_one_by_one = cputime () - c0;
    t0 = tic;  c0 = cputime ();
    fits = train (X, y, [], 0, 10, 0.01, struct ("batch", batch, "threads", t));
    together = toc (t0);  cpu_together = cputime () - c0;
    for b = 1:numel (batch)
      assert (isequal (fits(b).alpha, single{b}{1}) && isequal (fits(b).sv_index, single{b}{2}));
    end
    printf ("%-14s %7d %7d %10.2f s %10.2f s %8.2f %12.2f s %12.2f s\n", trainer{1}, n, t, one_by_one, together, ...
            one_by_one / together, cpu_one_by_one, cpu_together);
  end
end
