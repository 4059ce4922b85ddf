% Under a real memory limit (memory_group.sh: a memory control group of this test's
% own, else an address-space limit), what the memory check proposes runs to its end,
% with room left for Octave beside it: a greedy fit refused for its kernel cache runs
% at the largest max_sv that the check names, and a prediction refused for its
% decision values runs on the most new samples that it names.  A proposal that left no
% room for the host was ended by the kernel's out-of-memory killer.
%   memory_group.sh 300000000 2600000000 octave-cli memory_limit_check.m PLUGIN_DIR
args = argv ();
addpath (args{1});
randn ("state", 3);
X = randn (20, 60000);   % a kernel column of 480 kB per selection, in blocks of 64
y = sin (3 * X(1, :))' + X(2, :)';
try
  greedy_train (X, y, [], 1 / rows (X), 10, 0, struct ("threads", 2));
  error ("memory_limit_check: not refused");
catch err
  printf ("%s\n", err.message);
  assert (err.identifier, "greedy_train:memory");
end_try_catch
need = greedy_train ("memory", struct ("samples", columns (X), "dim", rows (X), "threads", 2));
k = need.largest_max_sv;
[~, ~, n_sv] = greedy_train (X, y, [], 1 / rows (X), 10, 0, struct ("threads", 2, "max_sv", k));
printf ("memory_limit_check: greedy_train ran its %d selections\n", n_sv);
assert (! need.fits && k > 64 && n_sv == k);
clear X y

try
  kernel_predict (zeros (0, 1e9), zeros (0, 0), [], [], 1, [], 0);
  error ("memory_limit_check: prediction not refused");
catch err
  printf ("%s\n", err.message);
  assert (err.identifier, "kernel_predict:memory");
end_try_catch
need = kernel_predict ("memory", struct ("samples", 1e9));
decision = kernel_predict (zeros (0, need.largest_samples), zeros (0, 0), [], [], 1, [], 0.5);
assert (! need.fits && need.largest_samples > 1e6);
assert (size (decision), [need.largest_samples, 1]);
assert (decision(end), 0.5);
printf ("memory_limit_check: passed\n");
