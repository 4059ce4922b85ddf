% Under an address-space limit (`ulimit -v` in the shell that starts Octave, as CTest's
% octave.memory_check sets it, with one BLAS thread), a greedy fit of 600000 x 10
% samples, whose kernel cache would take 29 GB by its 5999 selections, is refused before
% any work with an identified error that names the sizes, the limit and what fits, where
% it used to run for half a minute into Octave's own "failed to allocate"; what the
% message proposes is accepted.  The limit leaves about a gigabyte, so that it binds
% before the machine's free memory does, however much of it other processes hold, short
% of the last gigabyte.  A request that still fails during a fit ends it with the same
% identifier.
%   octave-cli memory_check.m PLUGIN_DIR
args = argv ();
addpath (args{1});
bytes = str2double (regexp (fileread ("/proc/self/limits"), "Max address space +(\\d+)", "tokens", "once"){1});
limit = sprintf ("%.2f GB", bytes / 1e9);
randn ("state", 1);
X = randn (10, 600000);
y = randn (600000, 1);
function proposed = refused (call, id, limit)
  try
    call ();
    error ("memory_check: not refused");
  catch err
    assert (err.identifier, id);
    printf ("%s\n", err.message);
    proposed = sscanf (regexp (err.message, "max_sv of at most (\\d+)", "tokens", "once"){1}, "%d");
    assert (! isempty (strfind (err.message, ["the address-space limit (RLIMIT_AS, ulimit -v) of " limit " leaves"])));
  end_try_catch
endfunction
% The check's own refusal, by its message: the call made no selection.
largest = refused (@() greedy_train (X, y, [], 1, 10, 0.01), "greedy_train:memory", limit);
assert (largest > 64 && largest < 5999);
% tol Inf selects nothing: the call passes the check and returns at once.
[~, ~, n_sv] = greedy_train (X, y, [], 1, 10, Inf, struct ("max_sv", largest));
assert (n_sv, 0);
refused (@() greedy_train (X, y, [], 1, 10, Inf, struct ("max_sv", largest + 1)), "greedy_train:memory", limit);
[~, ~, n_sv] = sampled_train (X, y, [], 1, 10, 0.01, struct ("max_sv", 20));
assert (n_sv, 20);
% Two fits at once are too many for fits of the largest max_sv whose batch of two
% fits one at a time (a batch's fit also holds its own copy of its samples, and the
% kernel cache grows by blocks): the batch runs them one at a time, and says so when
% verbose; a fit beyond the largest is refused.
pair = @(k) greedy_train ("memory", struct ("samples", 600000, "dim", 10, "threads", 2, ...
                                            "batch", struct ("max_sv", {k, k})));
most = largest;
while (! pair (most).fits)
  most -= 1;
endwhile
shown = evalc ("fits = greedy_train (X, y, [], 1, 10, Inf, struct ('batch', struct ('max_sv', {most, most}), 'threads', 2, 'verbose', true));");
assert (numel (fits), 2);
assert (! isempty (strfind (shown, "greedy_train: 1 fits at once, not 2: the memory holds no more")));
need = pair (most);
assert ([need.fits, need.at_once, need.asked_at_once], [1, 1, 2]);
try
  greedy_train (X, y, [], 1, 10, Inf, struct ("batch", struct ("max_sv", {largest + 1, 1}), "threads", 2));
  error ("memory_check: batch not refused");
catch err
  assert (err.identifier, "greedy_train:batchMemory");
  assert (! isempty (strfind (err.message, "address-space limit")));
end_try_catch
% A request that fails after the check ends the call with the command's identifier too,
% not with Octave's unidentified "failed to allocate".  The check counts the threads'
% mappings only up to the processors, and SKM_FIXED_TEAM starts every thread asked for:
% pinned to one processor, the check counts none, while a fit of the largest max_sv
% that fits on 1024 threads maps hundreds of 8 MB stacks before its kernel cache
% blocks, far more than the room that the check leaves (less than one block).  Which
% request fails is the allocator's matter (worker threads reserve arenas as they run),
% that one fails is not.
cpus = regexp (fileread ("/proc/self/status"), "Cpus_allowed_list:\\s*(\\S+)", "tokens", "once"){1};
pin = @(list) assert (system (sprintf ("taskset -p -c %s %d >/dev/null", list, getpid ())), 0);
pin (regexp (cpus, "^\\d+", "match", "once"));
setenv ("SKM_FIXED_TEAM", "1");
unwind_protect
  most = refused (@() greedy_train (X, y, [], 1, 10, 0, struct ("threads", 1024)), "greedy_train:memory", limit);
  try
    greedy_train (X, y, [], 1, 10, 0, struct ("max_sv", most, "threads", 1024));
    error ("memory_check: no failed request");
  catch err
    printf ("%s\n", err.message);
    assert (err.identifier, "greedy_train:memory");
    assert (! isempty (regexp (err.message, "could not get [0-9.]+ MB more of storage", "once")));
  end_try_catch
unwind_protect_cleanup
  unsetenv ("SKM_FIXED_TEAM");
  pin (cpus);
end_unwind_protect
[~, ~, n_sv] = greedy_train (X(:, 1:1000), y(1:1000), [], 1, 10, 0.01);  % the session goes on
assert (n_sv > 0);
printf ("memory_check: passed\n");
