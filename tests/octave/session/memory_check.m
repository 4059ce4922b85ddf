% Under an address-space limit (`ulimit -v 5000000` in the shell that starts Octave, as
% CTest's octave.memory_check does), a greedy fit of 600000 x 10 samples, whose kernel
% cache would take 29 GB by its 5999 selections, is refused at once with an identified
% error that names the sizes, the limit and what fits, where it used to run for half a
% minute into Octave's own "failed to allocate"; what the message proposes is accepted.
% A request that still fails during a fit ends it with the same identifier.
%   octave-cli memory_check.m PLUGIN_DIR
args = argv ();
addpath (args{1});
randn ("state", 1);
X = randn (10, 600000);
y = randn (600000, 1);
function proposed = refused (call, id)
  try
    call ();
    error ("memory_check: not refused");
  catch err
    assert (err.identifier, id);
    printf ("%s\n", err.message);
    proposed = sscanf (regexp (err.message, "max_sv of at most (\\d+)", "tokens", "once"){1}, "%d");
    assert (! isempty (strfind (err.message, "the address-space limit (RLIMIT_AS, ulimit -v) of 5.12 GB leaves")));
  end_try_catch
endfunction
tic;
largest = refused (@() greedy_train (X, y, [], 1, 10, 0.01), "greedy_train:memory");
assert (toc < 1);
assert (largest > 64 && largest < 5999);
% tol Inf selects nothing: the call passes the check and returns at once.
[~, ~, n_sv] = greedy_train (X, y, [], 1, 10, Inf, struct ("max_sv", largest));
assert (n_sv, 0);
refused (@() greedy_train (X, y, [], 1, 10, Inf, struct ("max_sv", largest + 1)), "greedy_train:memory");
[~, ~, n_sv] = sampled_train (X, y, [], 1, 10, 0.01, struct ("max_sv", 20));
assert (n_sv, 20);
% Two fits at once, each of the largest single fit, are too many: the batch runs them
% one at a time, and says so when verbose; three such fits are refused only beyond it.
shown = evalc ("fits = greedy_train (X, y, [], 1, 10, Inf, struct ('batch', struct ('max_sv', {largest, largest}), 'threads', 2, 'verbose', true));");
assert (numel (fits), 2);
assert (! isempty (strfind (shown, "greedy_train: 1 fits at once, not 2: the memory holds no more")));
need = greedy_train ("memory", struct ("samples", 600000, "dim", 10, "threads", 2, "batch", struct ("max_sv", {largest, largest})));
assert ([need.fits, need.at_once, need.asked_at_once], [1, 1, 2]);
try
  greedy_train (X, y, [], 1, 10, Inf, struct ("batch", struct ("max_sv", {largest + 1, 1}), "threads", 2));
  error ("memory_check: batch not refused");
catch err
  assert (err.identifier, "greedy_train:batchMemory");
  assert (! isempty (strfind (err.message, "address-space limit")));
end_try_catch
% A request that fails after the check (here: 400 threads, which the check does not
% count beyond the processors, take the address space before the cache's second block)
% ends the call with the command's identifier too, not with Octave's unidentified
% "failed to allocate".
setenv ("SKM_FIXED_TEAM", "1");
try
  greedy_train (X, y, [], 1, 10, 0, struct ("max_sv", 128, "threads", 400));
  error ("memory_check: no failed request");
catch err
  printf ("%s\n", err.message);
  assert (err.identifier, "greedy_train:memory");
  assert (! isempty (strfind (err.message, "could not get 307.2 MB more of storage")));
end_try_catch
unsetenv ("SKM_FIXED_TEAM");
[~, ~, n_sv] = greedy_train (X(:, 1:1000), y(1:1000), [], 1, 10, 0.01);  % the session goes on
assert (n_sv > 0);
printf ("memory_check: passed\n");
