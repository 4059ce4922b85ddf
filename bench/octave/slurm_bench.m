% SLURM_BENCH  skm_tune's grid through the Slurm engine beside the same grid here, and
% what a task of a job array costs.
%
%   bench/slurm_bench [PLUGIN_DIR]    (runs this on the loopback cluster of
%                                      tests/octave/cluster/slurm_cluster.sh)
%
%   The cluster has 2 nodes of 2 CPUs, so the local run takes 4 threads.  The grid:
%   3000 samples of three noisy rings, 5 folds x 8 gammas x 8 costs = 320 fits
%   (greedy, at most 300 selections, patience 50), here and as 5 array tasks (one per
%   fold) of 2 CPUs each, the same bits checked.  A task's cost: a 20-fold grid of one
%   tiny fit per fold as 1 task and as 20 tasks; the difference over 19 is the wall
%   time one more task adds, and times 4 slots over 20 the slot time a task holds.
args = argv ();
addpath (args{1});
addpath (args{2});
warning ("off", "skm:gridEdge");
function result = tuned (X, y, args)
  [best, results, ~, fold, curves] = skm_tune (X, y, args{:});
  results.seconds = 0;
  result = {best, results, fold, curves};
endfunction

t = (1:4000)';  c = mod (t, 3) + 1;
X = [c .* cos(t), c .* sin(t)] + 0.8 * [sin(7 * t), cos(11 * t)];
grid = {"Gamma", 2 .^ (-3:4), "Cost", 2 .^ (0:2:14), "Folds", 5, "MaxSV", 600, "Patience", Inf, "Verbose", false};
started = tic ();
local = tuned (X, c, [grid, {"Threads", 4}]);
t_local = toc (started);
started = tic ();
cluster = tuned (X, c, [grid, {"Cluster", "slurm", "ClusterTasks", 5, "ClusterArgs", {"-c", "2"}}]);
t_cluster = toc (started);
assert (isequal (local, cluster), "the cluster's result differs from the local one");
printf ("grid of %d fits (5 folds x %d settings), 4000 samples\n", 5 * 64, 64);
printf ("  %-34s %8.1f s\n", "here, 4 threads", t_local);
printf ("  %-34s %8.1f s  (%.2f of here; the same bits)\n", "Slurm, 5 tasks of 2 CPUs", t_cluster, t_cluster / t_local);

tiny = {"Gamma", 1, "Cost", 10, "Folds", 20, "MaxSV", 5, "Verbose", false};
Xs = X(1:200, :);  cs = c(1:200);
started = tic ();
tuned (Xs, cs, [tiny, {"Cluster", "slurm", "ClusterTasks", 1}]);
one = toc (started);
started = tic ();
tuned (Xs, cs, [tiny, {"Cluster", "slurm", "ClusterTasks", 20}]);
twenty = toc (started);
printf ("20 chunks of one tiny fit each\n");
printf ("  %-34s %8.2f s\n", "as 1 task", one);
printf ("  %-34s %8.2f s\n", "as 20 tasks on 4 slots", twenty);
printf ("  %-34s %8.2f s of wall time, %.2f s of a slot\n", "one more task", (twenty - one) / 19, twenty * 4 / 20);
