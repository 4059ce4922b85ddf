% skm_tune through Slurm, on the test cluster that slurm_cluster_check.sh started,
% gives the local result bit for bit; a chunk that fails on its node is reported with
% its own error, the folder kept, and the same call then submits only that chunk;
% folder names and sbatch arguments that a shell would read reach sbatch as they
% are; a folder that is not skm_tune's is refused and left as it was.
%
%   octave-cli slurm_tune_check.m PLUGIN_DIR INST_DIR TRAINER_DIR WORK_DIR
%
% TRAINER_DIR holds the stand-in greedy_train (slurm_greedy_train.m), which goes
% first on the path, here and on the nodes.
args = argv ();
addpath (args{1});
addpath (args{2});
addpath (args{3});
trainer = args{3};
work = args{4};
function check (ok, varargin)
  if (! ok)
    error ("slurm_tune_check: %s", sprintf (varargin{:}));
  endif
endfunction
function result = tuned (X, y, args)
  ## What skm_tune gives but the final model, which needs no cluster.
  [best, results, ~, fold, curves] = skm_tune (X, y, args{:});
  result = {best, results, fold, curves};
endfunction
function err = refused (X, y, args, id, texts, what)
  ## The error that the call must raise: its identifier, and each of texts in its message.
  try
    tuned (X, y, args);
  catch err
    check (strcmp (err.identifier, id) && all (cellfun (@(t) ! isempty (strfind (err.message, t)), texts)), ...
           "%s: %s: %s", what, err.identifier, err.message);
    return;
  end_try_catch
  error ("slurm_tune_check: %s: the call did not fail", what);
endfunction
function same_bits (a, b, what)
  a{2}.seconds = b{2}.seconds;
  check (isequal (a, b), "%s: the result differs from the local one", what);
endfunction
function names = entries (folder)
  listed = dir (folder);
  names = sort ({listed.name});
endfunction
function text = call_log (trainer)
  text = "";
  if (exist (fullfile (trainer, "calls.log"), "file"))
    text = fileread (fullfile (trainer, "calls.log"));
  endif
endfunction

t = (1:300)';  c = mod (t, 3) + 1;
X = [c .* cos(t), c .* sin(t)] + 0.6 * [sin(7 * t), cos(11 * t)];
warning ("off", "skm:gridEdge");
grid = {"Gamma", [0.1, 0.3, 1], "Cost", [1, 30], "Folds", 4, "Patience", 30, "Seed", 3, "Verbose", false};
local = tuned (X, c, grid);
fold = local{3};

% A folder whose name and sbatch arguments a shell would read; the chunk of part 2
% fails on its node.
folder = fullfile (work, ["runs 'a' \"b\" ; $(touch pwned) `touch pwned`", char(10), "end"]);
hostile = {"--comment=a b; $(touch pwned) `touch pwned` 'q' \"dq\"", "--job-name=skm check; touch pwned"};
call = [grid, {"Cluster", "slurm", "ClusterDir", folder, "ClusterArgs", hostile}];
fault = fullfile (trainer, "fail_validation");
fid = fopen (fault, "w");
fprintf (fid, "%d", find (fold == 2, 1));
fclose (fid);
node_error = sprintf ("slurm_check:fault: a fault that the test put in the chunk that holds out sample %d first", ...
                      find (fold == 2, 1));
err = refused (X, c, [call, {"ClusterTasks", 4}], "skm:clusterTask", ...
               {"1 of 4 task(s) of Slurm job", "chunk 2 of 4", node_error, "submits only the 1 chunk(s) missing"}, ...
               "the chunk that failed");
job = regexp (err.message, "Slurm job ([0-9]+)", "tokens", "once"){1};
% Each argument reached sbatch whole, as the job's comment and name show.
[~, shown] = system (["scontrol --oneliner show job " job]);
check (! isempty (strfind (shown, [" Comment=" hostile{1}(11:end) " "])) && ...
       ! isempty (strfind (shown, [" JobName=" hostile{2}(12:end) " "])), "sbatch got other arguments: %s", shown);
printf ("slurm_tune_check: a chunk that failed on its node is reported with its error:\n%s\n", err.message);
records = dir (fullfile (folder, "records", "*.skd"));
check (numel (records) == 3, "%d records kept after the failure, not 3", numel (records));
first_run = strsplit (strtrim (call_log (trainer)), "\n");
check (numel (first_run) == 4, "the first run made %d calls, not 4", numel (first_run));
delete (fault);
shown = evalc ("again = tuned (X, c, [call, {'ClusterTasks', 4, 'Verbose', true}]);");
same_bits (again, local, "after the resubmission");
check (! isempty (strfind (shown, "1 task(s) for 1 chunk(s) of fits (3 record(s) reused)")), ...
       "the second run did not submit the missing chunk alone: %s", shown);
calls = strsplit (strtrim (call_log (trainer)), "\n");
check (numel (calls) == 5, "the second run made %d calls, not 1", numel (calls) - 4);
last = sscanf (calls{5}, "%d %d");
check (last(2) == find (fold == 2, 1) && last(1) != sscanf (calls{1}, "%d"), ...
       "the second run's call was not the failed chunk in a new job: %s", calls{5});
check (! exist (folder, "dir"), "the folder was not removed after a complete read");
check (! any (cellfun (@(f) exist (fullfile (f, "pwned"), "file"), {work, pwd, folder})), ...
       "a shell read a name or an argument");
printf ("slurm_tune_check: the same call submitted the failed chunk alone, and gave the local bits\n");

% Regression with the sampled trainer, the tasks from the estimate (all in one) on
% the 2 CPUs asked for, and the folder kept.
y = sin (X(:, 1)) + X(:, 2);
regression = {"Gamma", [0.2, 0.6], "Cost", [3, 10], "Folds", 3, "Trainer", "sampled", "Seed", 7, "Verbose", false};
local = tuned (X, y, regression);
kept = fullfile (work, "kept");
cluster = tuned (X, y, [regression, {"Cluster", "slurm", "ClusterDir", kept, "ClusterKeep", true, ...
                                     "ClusterArgs", {"--cpus-per-task=2"}}]);
same_bits (cluster, local, "regression");
records = dir (fullfile (kept, "records", "*.skd"));
logs = dir (fullfile (kept, "logs", "*.log"));
check (numel (records) == 3 && numel (dir (fullfile (kept, "tasks", "*.txt"))) == 1 && numel (logs) == 1, ...
       "the kept folder does not hold 3 records of one task");
check (numel (strfind (fileread (fullfile (kept, "logs", logs(1).name)), "fits of sampled_train on 2 thread(s)")) == 3, ...
       "the task did not fit its chunks on its 2 CPUs: %s", fileread (fullfile (kept, "logs", logs(1).name)));
% A record under another chunk's name, and one of garbage, are refused.
first = fullfile (kept, "records", records(1).name);
saved = fileread (first);
for forged = {fileread(fullfile (kept, "records", records(2).name)), "garbage"}
  fid = fopen (first, "w");  fwrite (fid, forged{1});  fclose (fid);
  refused (X, y, [regression, {"Cluster", "slurm", "ClusterDir", kept}], "skm:clusterRecord", {records(1).name}, ...
           "a forged record");
endfor
fid = fopen (first, "w");  fwrite (fid, saved);  fclose (fid);
% Inputs damaged in the folder (of the same size, which the session takes as
% written) fail the task that reads them, which names them; once removed, the same
% call writes them again and submits the chunk alone.
delete (first);
arrays = dir (fullfile (kept, "arrays", "*.skd"));
for k = 1:numel (arrays)
  file = fullfile (kept, "arrays", arrays(k).name);
  fid = fopen (file, "r+");
  fseek (fid, -1, "eof");
  last = fread (fid, 1, "uint8");
  fseek (fid, -1, "eof");
  fwrite (fid, 255 - last, "uint8");
  fclose (fid);
endfor
keep = [regression, {"Cluster", "slurm", "ClusterDir", kept, "ClusterKeep", true}];
refused (X, y, keep, "skm:clusterTask", {"skm:clusterInput", "does not have the digest of its name"}, ...
         "damaged inputs");
delete (fullfile (kept, "arrays", "*.skd"));
shown = evalc ("cluster = tuned (X, y, [keep, {'Verbose', true}]);");
same_bits (cluster, local, "inputs written again");
check (! isempty (strfind (shown, "1 task(s) for 1 chunk(s) of fits (2 record(s) reused)")), "%s", shown);
% Its records are reused: nothing is submitted, the same bits again; the engine's files
% go, but a file of the user's in the folder keeps it, with a warning.
fid = fopen (fullfile (kept, "notes.txt"), "w");  fputs (fid, "mine");  fclose (fid);
lastwarn ("");
shown = evalc ("cluster = tuned (X, y, [regression, {'Cluster', 'slurm', 'ClusterDir', kept, 'Verbose', true}]);");
same_bits (cluster, local, "from the kept records");
[~, warned] = lastwarn ();
check (isempty (strfind (shown, "Slurm job")) && strcmp (warned, "skm:clusterDirKept") && ...
       isequal (entries (kept), {".", "..", "notes.txt", "skm_slurm.txt"}), ...
       "a complete folder was submitted again, or not emptied of the engine's files alone: %s", shown);
printf ("slurm_tune_check: regression with the sampled trainer gave the local bits; forged records and damaged inputs were refused, the rest reused; a file of the user's kept the folder\n");

% A task that cannot start Octave leaves no record and no error: the report gives the
% end of its log.
bin = fullfile (work, "bin");
mkdir (bin);
fid = fopen (fullfile (bin, "octave-cli"), "w");
fprintf (fid, "#!/bin/sh\necho 'octave-cli: there is no Octave on this node' >&2\nexit 3\n");
fclose (fid);
system (["chmod +x " fullfile(bin, "octave-cli")]);
saved_path = getenv ("PATH");
setenv ("PATH", [bin, pathsep, saved_path]);
refused (X, y, [regression, {"Cluster", "slurm", "ClusterDir", fullfile(work, "no_octave")}], "skm:clusterTask", ...
         {"no record and no error", "octave-cli: there is no Octave on this node"}, "a task without Octave");
setenv ("PATH", saved_path);
printf ("slurm_tune_check: a task that could not start Octave is reported with the end of its log\n");

% A folder that skm_tune did not make is neither written into nor removed.
other = fullfile (work, "other");
mkdir (other);
fid = fopen (fullfile (other, "notes.txt"), "w");  fputs (fid, "mine");  fclose (fid);
refused (X, y, [regression, {"Cluster", "slurm", "ClusterDir", other}], "skm:clusterDir", {}, ...
         "a folder that is not skm_tune's");
check (isequal (entries (other), {".", "..", "notes.txt"}) && strcmp (fileread (fullfile (other, "notes.txt")), "mine"), ...
       "the folder that is not skm_tune's was changed");
printf ("slurm_tune_check: a folder that is not skm_tune's is refused and left as it was\n");
printf ("5 passed, 0 failed\n");
