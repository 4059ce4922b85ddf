function fits = slurm_chunks(chunks, settings)
% SLURM_CHUNKS  Run chunks of fits as the tasks of one Slurm job array, wait for it
% here, and read their fits back.
%
%   fits = slurm_chunks(chunks, settings)
%
%   chunks as for FIT_CHUNKS, settings from SLURM_SETTINGS; fits{k} is what
%   CHECKED_FITS takes of the struct array that chunk k's trainer call returns, the
%   same bits as here.
%
%   The folder (settings.dir, or a new one under the current folder) must be new or
%   one that this engine made (SLURM_PATHS): nothing is written into any other.  Each
%   distinct matrix of the chunks goes into it once, named by its digest, and each
%   chunk as its call with its matrices named by digest; the digest of the chunk's
%   file names its record.  The chunks whose records are there are read; the others
%   are cut into runs of consecutive chunks, one per task of a job array that
%   sbatch --parsable --array=1-T submits (the fixed options first, settings.args
%   after them; sbatch and the other commands from the PATH, the user's environment
%   and SLURM_CONF as they are).  T is settings.tasks, or as many tasks as give each
%   about TASK_SECONDS of fits by an estimate from the chunks' sizes; at most one per
%   chunk.  The batch script runs octave-cli (MATLAB: matlab -batch) from the node's
%   PATH, in the toolbox's folder of this engine, and the task (SLURM_TASK) adds the
%   toolbox and the trainers' folders to its path.  While the array runs, a line
%   shows the tasks finished, the time so far and an estimate of the time left
%   (unless settings.verbose is false); an interrupt cancels the array (scancel) and
%   goes on.  Once the array has left the queue, a chunk without a record raises
%   skm:clusterTask with the error that its node reported, or the end of its task's
%   log; the folder is kept, and the same call with the same folder submits only
%   what is missing.  A record is read as data (SLURM_DECODE) and checked against its
%   chunk as every engine's replies are (CHECKED_FITS, skm:reply) before use.  After every record is read the folder is
%   removed, unless settings.keep, by removing the files that this engine makes and
%   nothing else.
  paths = slurm_paths(open_folder(settings.dir));
  digests = write_inputs(chunks, paths);
  fits = cell(numel(chunks), 1);
  first = cellfun(@(d) find(strcmp(digests, d), 1), digests);
  todo = [];
  for k = find(first == 1:numel(chunks))
    if exist(record_file(paths, digests{k}), 'file')
      fits{k} = read_record(paths, digests{k}, chunks{k});
    else
      todo(end + 1) = k; %#ok<AGROW>
    end
  end
  if ~isempty(todo)
    run_array(chunks, todo, digests, paths, settings);
    for k = todo
      fits{k} = read_record(paths, digests{k}, chunks{k});
    end
  end
  fits = fits(first);
  if ~settings.keep
    remove_folder(paths);
  end
end

function folder = open_folder(dir)
  if isempty(dir)
    [~, unique_part] = fileparts(tempname());
    dir = sprintf('skm_slurm_%s_%s', datestr(now(), 'yyyymmdd_HHMMSS'), unique_part(end - 5:end));
  end
  folder = dir;
  if folder(1) ~= '/'
    folder = fullfile(pwd(), folder);
  end
  paths = slurm_paths(folder);
  if exist(folder, 'dir')
    if ~is_ours(paths)
      error('skm:clusterDir', ['skm_tune: ClusterDir %s exists and is no folder of skm_tune''s Slurm engine ' ...
                               '(it has no %s of skm_tune''s); give a new name, or a folder that skm_tune made'], ...
            folder, paths.marker);
    end
  elseif exist(folder, 'file')
    error('skm:clusterDir', 'skm_tune: ClusterDir %s is a file; give the name of a new folder', folder);
  else
    [made, message] = mkdir(folder);
    if ~made
      error('skm:clusterDir', 'skm_tune: cannot make the folder %s: %s', folder, message);
    end
    % The samples are the user's, and what the folder names is run by the tasks.
    [~, ~] = system(slurm_shell({'chmod', 'go-rwx', folder}));
    fid = fopen(paths.marker, 'w');
    fprintf(fid, '%s\nMade by skm_tune for its tasks on Slurm, and removed by it once every record is read.\n', ...
            paths.marker_line);
    fclose(fid);
  end
  for k = 1:numel(paths.subfolders)
    sub = paths.(paths.subfolders{k});
    if ~exist(sub, 'dir')
      mkdir(sub);
    end
  end
end

function ours = is_ours(paths)
  ours = false;
  fid = fopen(paths.marker, 'r');
  if fid >= 0
    ours = isequal(fgetl(fid), paths.marker_line);
    fclose(fid);
  end
end

function digests = write_inputs(chunks, paths)
  % Each distinct matrix once (a chunk's matrix that equals one already written
  % takes its digest without being encoded again), each chunk as the call it is,
  % less the threads, which the task sets.
  digests = cell(1, numel(chunks));
  known = struct('value', {}, 'digest', {});
  trainers = {};
  for k = 1:numel(chunks)
    c = chunks{k};
    [x, known] = put_matrix(paths, c.X, known);
    [y, known] = put_matrix(paths, c.Y, known);
    opts = c.opts;
    if isfield(opts, 'threads')
      opts = rmfield(opts, 'threads');
    end
    spec = struct('trainer', c.trainer, 'X', x, 'Y', y, 'gamma', c.gamma, 'cost', c.cost, 'tol', c.tol, ...
                  'opts', opts, 'version', skm_version());
    bytes = slurm_encode(spec);
    digests{k} = slurm_digest(bytes);
    put(fullfile(paths.chunks, [digests{k} '.skd']), bytes);
    trainers = union(trainers, {c.trainer});
  end
  folders = {fileparts(fileparts(mfilename('fullpath')))};
  % Every plug-in's folder: the task's M-files ask all three of their limits.
  trainers = union(trainers, {'greedy_train', 'sampled_train', 'kernel_predict'});
  for t = 1:numel(trainers)
    plugin = which(trainers{t});
    if isempty(plugin)
      error('skm:clusterSetup', 'skm_tune: the trainer %s is not on the path', trainers{t});
    end
    folders{end + 1} = fileparts(plugin); %#ok<AGROW>
  end
  % In the order of this session's path, which the task's one addpath keeps.
  folders = unique(folders);
  [~, at] = ismember(folders, strsplit(path(), pathsep()));
  at(at == 0) = Inf;
  [~, order] = sort(at);
  slurm_write_bytes(paths.job, slurm_encode(struct('folders', struct('name', folders(order)'))));
end

function [digest, known] = put_matrix(paths, value, known)
  for k = 1:numel(known)
    if isequal(known(k).value, value) && isequal(class(known(k).value), class(value))
      digest = known(k).digest;
      return;
    end
  end
  bytes = slurm_encode(value);
  digest = slurm_digest(bytes);
  put(fullfile(paths.arrays, [digest '.skd']), bytes);
  known(end + 1) = struct('value', value, 'digest', digest);
end

function put(file, bytes)
  % A file named by its digest that is there in full is that file; the task checks it.
  listed = dir(file);
  if ~(numel(listed) == 1 && listed.bytes == numel(bytes))
    slurm_write_bytes(file, bytes);
  end
end

function file = record_file(paths, digest)
  file = fullfile(paths.records, [digest '.skd']);
end

function fits = read_record(paths, digest, chunk)
  file = record_file(paths, digest);
  try
    r = slurm_decode(slurm_read_bytes(file), file);
  catch err
    error('skm:clusterRecord', '%s', err.message);
  end
  if ~(isstruct(r) && isscalar(r) && isempty(setxor(fieldnames(r), {'input', 'fits'})) && ...
       isequal(r.input, digest))
    error('skm:clusterRecord', 'skm_tune: the record %s is refused: it must hold its input''s digest and fits', file);
  end
  fits = checked_fits(r.fits, chunk, ['the record ' file]);
end

function run_array(chunks, todo, digests, paths, settings)
  groups = task_groups(chunks(todo), settings);
  for t = 1:numel(groups)
    text = sprintf('%s\n', digests{todo(groups{t})});
    slurm_write_bytes(fullfile(paths.tasks, sprintf('%d.txt', t)), uint8(text));
  end
  for k = todo
    stale = fullfile(paths.errors, [digests{k} '.skd']);
    if exist(stale, 'file')
      delete(stale);
    end
  end
  write_script(paths);
  words = [{'sbatch', '--parsable', sprintf('--array=1-%d', numel(groups)), '--job-name=skm_tune', ...
            '--output=/dev/null'}, settings.args, {paths.script}];
  [status, out] = system([slurm_shell(words) ' 2>&1']);
  job = regexp(out, '(?m)^([0-9]+)(;\S*)?\s*$', 'tokens', 'once');
  if status ~= 0 || isempty(job)
    error('skm:clusterSubmit', 'skm_tune: sbatch did not submit the job array (status %d): %s', status, strtrim(out));
  end
  job = job{1};
  guard = onCleanup(@() cancel(job)); %#ok<NASGU>
  reused = numel(unique(digests)) - numel(todo);
  show(settings, 'skm_tune: Slurm job %s: %d task(s) for %d chunk(s) of fits (%d record(s) reused), in %s\n', ...
       job, numel(groups), numel(todo), reused, paths.folder);
  wait_for(job, numel(groups), settings);
  missing = settle(paths, digests(todo));
  if any(missing)
    report(chunks, todo, digests, groups, missing, paths, job);
  end
end

function groups = task_groups(chunks, settings)
  % Runs of consecutive chunks of about equal estimated time, one per task.
  task_seconds = 60;
  seconds = cellfun(@(c) chunk_seconds(c, task_cpus(settings.args)), chunks(:)');
  n = numel(chunks);
  tasks = settings.tasks;
  if isempty(tasks)
    tasks = floor(sum(seconds) / task_seconds);
  end
  tasks = max(1, min([tasks, n, settings.most_tasks]));
  reach = cumsum(seconds);
  if reach(end) == 0
    reach = 1:n;
  end
  last = zeros(1, tasks);
  for t = 1:tasks - 1
    target = t * reach(end) / tasks;
    b = find(reach >= target, 1);
    if b > 1 && target - reach(b - 1) < reach(b) - target
      b = b - 1;
    end
    last(t) = min(max(b, max([last(1:t - 1), 0]) + 1), n - (tasks - t));
  end
  last(tasks) = n;
  starts = [1, last(1:end - 1) + 1];
  groups = arrayfun(@(s, e) s:e, starts, last, 'UniformOutput', false);
end

function cpus = task_cpus(args)
  % The CPUs per task that ClusterArgs ask for (-c N, -cN, --cpus-per-task[=]N), else 1.
  cpus = 1;
  for k = 1:numel(args)
    value = regexp(args{k}, '^(-c|--cpus-per-task=)([0-9]+)$', 'tokens', 'once');
    if isempty(value) && k < numel(args) && any(strcmp(args{k}, {'-c', '--cpus-per-task'}))
      value = {'', args{k + 1}};
    end
    if ~isempty(value) && ~isnan(str2double(value{2}))
      cpus = max(1, str2double(value{2}));
    end
  end
end

function seconds = chunk_seconds(c, cpus)
  % A rough time of a chunk's fits on cpus threads: the kernel values and residuals
  % of every selection and the growth of the inverse, at OPS_PER_SECOND on a thread,
  % each fit to its most selections (or three times its patience, which most fits
  % reach first).
  ops_per_second = 2e9;
  limits = feval(c.trainer, 'limits');
  [dim, n_all] = size(c.X);
  ops = 0;
  for b = 1:numel(c.opts.batch)
    fit = c.opts.batch(b);
    n = numel(batch_value(fit, 'samples', 1:n_all));
    held = numel(batch_value(fit, 'validation', []));
    outputs = numel(batch_value(fit, 'outputs', 1:size(c.Y, 2)));
    s = min([n, batch_value(fit, 'max_sv', batch_value(c.opts, 'max_sv', Inf)), limits.most_selections, ...
             3 * batch_value(fit, 'patience', batch_value(c.opts, 'patience', Inf))]);
    if strcmp(c.trainer, 'sampled_train')
      searched = limits.candidate_count;
    else
      searched = n;
    end
    ops = ops + s * (searched + held) * (dim + outputs) + searched * s^2 * outputs / 2 + s^3 / 3;
  end
  seconds = ops / ops_per_second / min(cpus, numel(c.opts.batch));
end

function v = batch_value(s, name, default)
  v = default;
  if isfield(s, name) && ~isempty(s.(name))
    v = s.(name);
  end
end

function write_script(paths)
  % Every path in it is one quoted word: no character of a folder's name is read by
  % the shell.
  % The task runs in the toolbox's folder, where a task that scancel ends must leave
  % nothing: Octave would save its workspace there.
  code = 'exit(slurm_task(getenv(''SKM_SLURM_FOLDER''), getenv(''SLURM_ARRAY_TASK_ID'')))';
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    host = {'octave-cli', '--no-gui', '--no-window-system', '--norc', '--quiet', '--no-history', '--eval'};
    code = ['sigterm_dumps_octave_core(false); sighup_dumps_octave_core(false); ' ...
            'crash_dumps_octave_core(false); ' code];
  else
    host = {'matlab', '-batch'};
  end
  lines = {'#!/bin/sh'
           '# An array task of skm_tune''s Slurm engine: fits the chunks of its task list in the'
           '# folder below and writes their records there.  Written by skm_tune.'
           ['SKM_SLURM_FOLDER=' slurm_shell({paths.folder})]
           'export SKM_SLURM_FOLDER'
           'exec >"$SKM_SLURM_FOLDER/logs/$SLURM_ARRAY_JOB_ID-$SLURM_ARRAY_TASK_ID.log" 2>&1'
           ['cd ' slurm_shell({fileparts(mfilename('fullpath'))}) ' || exit 1']
           ['exec ' slurm_shell([host, {code}])]};
  slurm_write_bytes(paths.script, uint8(sprintf('%s\n', lines{:})));
end

function cancel(job)
  % Whatever ended the wait: no task of the array is left in the queue.
  [~, ~] = system([slurm_shell({'scancel', '--quiet', job}) ' 2>&1']);
end

function wait_for(job, tasks, settings)
  started = tic();
  shown_done = -1;
  shown_at = -Inf;
  failing_since = [];
  while true
    [active, running, known, out] = queue_state(job);
    elapsed = toc(started);
    if known
      failing_since = [];
      done = tasks - active;
      if active == 0 || done ~= shown_done || elapsed - shown_at >= 30
        left = '';
        if done > 0 && active > 0
          left = sprintf(', about %.0f s left', elapsed * active / done);
        end
        show(settings, 'skm_tune: Slurm job %s: %d of %d task(s) finished, %d running, %.0f s%s\n', ...
             job, done, tasks, running, elapsed, left);
        shown_done = done;
        shown_at = elapsed;
      end
      if active == 0
        return;
      end
    elseif isempty(failing_since)
      failing_since = elapsed;
    elseif elapsed - failing_since > 120
      error('skm:clusterQueue', 'skm_tune: squeue has not answered for job %s for 2 minutes: %s', job, strtrim(out));
    end
    pause(min(10, 1 + elapsed / 30));
  end
end

function [active, running, known, out] = queue_state(job)
  % The array's tasks still in the queue, of those squeue lists, one a line; a job
  % the controller has forgotten has none.
  ended = {'COMPLETED', 'CANCELLED', 'FAILED', 'TIMEOUT', 'OUT_OF_MEMORY', 'NODE_FAIL', 'PREEMPTED', ...
           'BOOT_FAIL', 'DEADLINE', 'REVOKED'};
  [status, out] = system([slurm_shell({'squeue', '--noheader', '--array', ['--jobs=' job], '--format=%T'}) ...
                          ' 2>&1']);
  states = regexp(out, '(?m)^[A-Z_]+$', 'match');
  known = status == 0 || ~isempty(strfind(out, 'Invalid job id'));
  active = sum(~ismember(states, ended)) * (status == 0);
  running = sum(strcmp(states, 'RUNNING'));
end

function missing = settle(paths, digests)
  % A record renamed on a node may reach this one's view of a shared file system a
  % little later: up to SETTLE_SECONDS for those without a record or an error.
  settle_seconds = 10;
  started = tic();
  while true
    missing = ~cellfun(@(d) exist(record_file(paths, d), 'file') ~= 0, digests);
    failed = cellfun(@(d) exist(fullfile(paths.errors, [d '.skd']), 'file') ~= 0, digests);
    if ~any(missing & ~failed) || toc(started) > settle_seconds
      return;
    end
    pause(1);
  end
end

function report(chunks, todo, digests, groups, missing, paths, job)
  lines = {};
  failed_tasks = 0;
  for t = 1:numel(groups)
    in_task = groups{t}(missing(groups{t}));
    failed_tasks = failed_tasks + ~isempty(in_task);
    for j = in_task
      k = todo(j);
      why = error_text(fullfile(paths.errors, [digests{k} '.skd']), digests{k});
      if isempty(why)
        why = sprintf('no record and no error; the end of its log %s:\n%s', log_file(paths, job, t), ...
                      log_tail(log_file(paths, job, t)));
      end
      lines{end + 1} = sprintf('  task %d, chunk %d of %d: %s', t, k, numel(chunks), why); %#ok<AGROW>
    end
  end
  error('skm:clusterTask', ['skm_tune: %d of %d task(s) of Slurm job %s failed:\n%s\nThe folder %s is kept ' ...
                            'with the records made; the same call with the same ClusterDir submits only ' ...
                            'the %d chunk(s) missing.'], ...
        failed_tasks, numel(groups), job, strjoin(lines, sprintf('\n')), paths.folder, nnz(missing));
end

function file = log_file(paths, job, task)
  file = fullfile(paths.logs, sprintf('%s-%d.log', job, task));
end

function text = error_text(file, digest)
  % What a node reported of a chunk: its identifier and message, as plain text.
  text = '';
  if ~exist(file, 'file')
    return;
  end
  try
    e = slurm_decode(slurm_read_bytes(file), file);
    names = {'input', 'identifier', 'message', 'node'};
    if ~(isstruct(e) && isscalar(e) && isempty(setxor(fieldnames(e), names)) && ...
         all(cellfun(@(n) ischar(e.(n)) && size(e.(n), 1) <= 1, names)) && isequal(e.input, digest))
      error('skm:clusterRecord', '%s does not hold an error of its chunk', file);
    end
    text = sprintf('on %s: %s: %s', plain(e.node), plain(e.identifier), plain(e.message));
  catch err
    text = sprintf('its error is unreadable: %s', err.message);
  end
end

function text = log_tail(file)
  fid = fopen(file, 'r');
  if fid < 0
    text = '    (no log)';
    return;
  end
  text = fread(fid, Inf, '*char')';
  fclose(fid);
  lines = regexp(plain(text), '[^\n]+', 'match');
  text = strjoin(strcat({'    '}, lines(max(1, end - 9):end)), sprintf('\n'));
end

function text = plain(text)
  % A node's text as it may be shown: printable, at most 2000 characters.
  text = text(1:min(end, 2000));
  text(text < 32 & text ~= 10) = '?';
  text(text == 127) = '?';
end

function remove_folder(paths)
  % The engine's files go; the folder goes too if nothing else is in it, else it is
  % kept, its marker with it, for the user to look at.
  kept = false;
  for k = 1:numel(paths.subfolders)
    sub = paths.(paths.subfolders{k});
    listed = dir(sub);
    for e = find(~[listed.isdir])
      if ~isempty(regexp(listed(e).name, paths.ours, 'once'))
        delete(fullfile(sub, listed(e).name));
      end
    end
    [removed, ~] = rmdir(sub);
    kept = kept || ~removed;
  end
  for file = {paths.job, paths.script}
    if exist(file{1}, 'file')
      delete(file{1});
    end
  end
  listed = dir(paths.folder);
  [~, name, ext] = fileparts(paths.marker);
  if kept || ~isempty(setdiff({listed.name}, {'.', '..', [name ext]}))
    warning('skm:clusterDirKept', 'skm_tune: the folder %s is kept: it holds files that skm_tune did not make', ...
            paths.folder);
    return;
  end
  delete(paths.marker);
  [~, ~] = rmdir(paths.folder);
end

function show(settings, varargin)
  if ~isequal(settings.verbose, false)
    fprintf(varargin{:});
  end
end
