% skm_tune's fits on a cluster of Octave's parallel package equal the local ones.
%
%   octave-cli tune_cluster_check.m PLUGIN_DIR INST_DIR ADDRESS ...
%
% The servers at ADDRESS ... (without authentication, started by
% tune_cluster_check.sh) get the plug-ins' folder on their path; every server runs
% two chunks at once, so that the fits go in chunks of several.
args = argv ();
addpath (args{1});
addpath (args{2});
pkg load parallel
servers = pconnect (args(3:end), struct ("use_tls", false));
unwind_protect
  reval (sprintf ("addpath ('%s');", args{1}), servers(2:end));
  network_set (servers(2:end), "nlocaljobs", 2);
  t = (1:300)';  c = mod (t, 3) + 1;
  X = [c .* cos(t), c .* sin(t)] + 0.6 * [sin(7 * t), cos(11 * t)];
  warning ("off", "skm:gridEdge");
  cases = {c, {"Gamma", [0.1, 0.3, 1], "Cost", [1, 30], "Folds", 3, "Patience", 30};
           sin(X(:, 1)) + X(:, 2), {"Gamma", [0.2, 0.6], "Cost", [3, 10], "Folds", 4, ...
                                    "Trainer", "sampled", "Seed", 7}};
  for k = 1:rows (cases)
    [best, results, ~, fold, curves] = skm_tune (X, cases{k, 1}, cases{k, 2}{:});
    [best_c, results_c, ~, fold_c, curves_c] = skm_tune (X, cases{k, 1}, cases{k, 2}{:}, "Cluster", servers);
    results_c.seconds = results.seconds;
    if (! isequal ({best_c, results_c, fold_c, curves_c}, {best, results, fold, curves}))
      error ("tune_cluster_check: case %d: the cluster's result differs from the local one", k);
    endif
    printf ("tune_cluster_check: case %d: %d fits on %d servers, the same bits as here (best gamma %g, cost %g, size %d)\n", ...
            k, numel (curves) * numel (unique (fold)), numel (args) - 2, best.Gamma, best.Cost, best.MaxSV);
  endfor
unwind_protect_cleanup
  sclose (servers);
end_unwind_protect
printf ("1 passed, 0 failed\n");
