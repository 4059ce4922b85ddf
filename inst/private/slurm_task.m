function status = slurm_task(folder, task)
% SLURM_TASK  One array task of skm_tune's Slurm engine, on a node: fits the chunks
% that its task list names and writes each one's record, or why it failed.
%
%   status = slurm_task(folder, task)
%
%   The batch script (see SLURM_CHUNKS) runs it in the engine's own folder of the
%   toolbox with the folder and SLURM_ARRAY_TASK_ID as char rows; status is 0 when
%   every chunk has its record, else 1 (the task then ends as failed).  Every input is
%   read as data and checked: the task list must name chunks by digest, each chunk and
%   matrix file must have the digest of its name, the trainer must be one of the
%   toolbox's.  A chunk runs on the threads that Slurm gave the task
%   (SLURM_CPUS_PER_TASK, else 1), which changes no bit of its fits.  Its record
%   (fields input, its digest, and fits) or its error (input, identifier, message,
%   node) is written by rename; a chunk whose record is there already is skipped.
  paths = slurm_paths(folder);
  status = 1;
  if isempty(regexp(task, '^[0-9]+$', 'once'))
    fprintf(2, 'slurm_task: the task number must be whole, got ''%s''\n', task);
    return;
  end
  job = slurm_decode(slurm_read_bytes(paths.job), paths.job);
  if ~(isstruct(job) && isscalar(job) && isfield(job, 'folders') && isstruct(job.folders) && ...
       isfield(job.folders, 'name') && all(arrayfun(@(f) ischar(f.name) && size(f.name, 1) == 1, job.folders)))
    fprintf(2, 'slurm_task: %s names no folders\n', paths.job);
    return;
  end
  addpath(job.folders.name);   % the first folder first, as in the session's path
  list = fullfile(paths.tasks, [task '.txt']);
  digests = regexp(char(slurm_read_bytes(list))', '[^\n]+', 'match');
  if isempty(digests) || any(cellfun(@isempty, regexp(digests, '^[0-9a-f]{64}$', 'once')))
    fprintf(2, 'slurm_task: %s must name chunks by their digests, one a line\n', list);
    return;
  end
  threads = str2double(getenv('SLURM_CPUS_PER_TASK'));
  if ~whole_scalar(threads, 1)
    threads = 1;
  end
  threads = min(threads, plugin_limits('slurm_task').threads);
  node = getenv('SLURMD_NODENAME');

  chunks = cell(size(digests));
  failed = false(size(digests));
  for k = 1:numel(digests)
    try
      chunks{k} = read_chunk(paths, digests{k});
    catch err
      failed(k) = report(paths, digests{k}, err, node);
    end
  end
  % Each matrix is read once and kept while a chunk still to come uses it.
  kept = struct('digest', {}, 'value', {});
  for k = find(~failed)
    record = fullfile(paths.records, [digests{k} '.skd']);
    if exist(record, 'file')
      continue;
    end
    c = chunks{k};
    try
      [X, kept] = matrix(paths, c.X, kept);
      [Y, kept] = matrix(paths, c.Y, kept);
      c.opts.threads = min(threads, numel(c.opts.batch));
      fits = feval(c.trainer, X, Y, [], c.gamma, c.cost, c.tol, c.opts);
      slurm_write_bytes(record, slurm_encode(struct('input', digests{k}, 'fits', fits)));
      fprintf('slurm_task: chunk %s: %d fits of %s on %d thread(s)\n', digests{k}, numel(fits), c.trainer, ...
              c.opts.threads);
    catch err
      failed(k) = report(paths, digests{k}, err, node);
    end
    later = [chunks{k + 1:end}];
    if isempty(later)
      kept = kept([]);
    else
      kept = kept(ismember({kept.digest}, [{later.X}, {later.Y}]));
    end
  end
  status = double(any(failed));
end

function c = read_chunk(paths, digest)
  file = fullfile(paths.chunks, [digest '.skd']);
  c = slurm_decode(named_bytes(file, digest), file);
  trainers = {'greedy_train', 'sampled_train'};
  hex = @(v) ischar(v) && ~isempty(regexp(v, '^[0-9a-f]{64}$', 'once'));
  scalar = @(v) isa(v, 'double') && isscalar(v);
  if ~(isstruct(c) && isscalar(c) && isempty(setxor(fieldnames(c), ...
        {'trainer', 'X', 'Y', 'gamma', 'cost', 'tol', 'opts', 'version'})) && ...
       ischar(c.trainer) && any(strcmp(c.trainer, trainers)) && hex(c.X) && hex(c.Y) && ...
       scalar(c.gamma) && scalar(c.cost) && scalar(c.tol) && isstruct(c.opts) && isscalar(c.opts) && ...
       isfield(c.opts, 'batch') && isstruct(c.opts.batch))
    error('skm:clusterInput', 'slurm_task: %s is not a chunk of fits of greedy_train or sampled_train', file);
  end
end

function [value, kept] = matrix(paths, digest, kept)
  at = find(strcmp({kept.digest}, digest), 1);
  if ~isempty(at)
    value = kept(at).value;
    return;
  end
  file = fullfile(paths.arrays, [digest '.skd']);
  value = slurm_decode(named_bytes(file, digest), file);
  if ~isa(value, 'double')
    error('skm:clusterInput', 'slurm_task: %s holds no matrix of doubles', file);
  end
  kept(end + 1) = struct('digest', digest, 'value', value);
end

function bytes = named_bytes(file, digest)
  % The bytes of an input file, which its name's digest must match.
  bytes = slurm_read_bytes(file);
  if ~strcmp(slurm_digest(bytes), digest)
    error('skm:clusterInput', ['slurm_task: %s does not have the digest of its name: it was changed ' ...
                               'or cut short; remove it and run the same call again'], file);
  end
end

function failed = report(paths, digest, err, node)
  % The chunk's error, with its own identifier and text, for the session to show.
  fprintf(2, 'slurm_task: chunk %s failed: %s\n', digest, err.message);
  message = err.message;
  message(double(message) > 255) = '?';
  slurm_write_bytes(fullfile(paths.errors, [digest '.skd']), ...
                    slurm_encode(struct('input', digest, 'identifier', err.identifier, 'message', message, ...
                                        'node', node)));
  failed = true;
end
