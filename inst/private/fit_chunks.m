function fits = fit_chunks(chunks, cluster, slurm)
% FIT_CHUNKS  Run chunks of fits, each one trainer call with a batch, here or on a
% host's own engine, and judge every reply as data before it is used.
%
%   fits = fit_chunks(chunks, cluster)
%   fits = fit_chunks(chunks, 'slurm', slurm)
%
%   chunks is a cell of structs with fields trainer, X, Y, gamma, cost, tol and opts
%   (threads and batch: the arguments of one call); fits{k} is the struct array of
%   what skm_tune reads of the fits of chunk k (CHECKED_FITS; here, the plug-in's own
%   reply in this process is taken as it is).  cluster is [] (here,
%   one chunk after another), 'parfor' (MATLAB's parfor over the pool the user has
%   opened; a plain loop in Octave), the connections of the parallel package's
%   pconnect (Octave: netcellfun, every chunk sent with its data to a server) or
%   'slurm' (a job array, SLURM_CHUNKS with the settings slurm of SLURM_SETTINGS).  The
%   chunks are independent and each fit is the same on any thread, so the fits are
%   the same bits wherever they run.
%
%   What a server sends back is data from another machine: CHECKED_FITS takes only
%   plain numbers and words of the expected classes and sizes from it and refuses
%   anything else (skm:reply), a function handle or an object among them, so that
%   nothing of a reply runs here.  What goes to a server is built here alone: an
%   anonymous function of feval and the trainer's name (greedy_train or sampled_train,
%   which the server's path must hold) and the chunk's numbers.
  trainer_call = @(c) feval(c.trainer, c.X, c.Y, [], c.gamma, c.cost, c.tol, c.opts);
  replies = cell(numel(chunks), 1);
  origin = 'here';
  if isempty(cluster)
    for k = 1:numel(chunks)
      replies{k} = trainer_call(chunks{k});
    end
  elseif isequal(cluster, 'slurm')
    fits = slurm_chunks(chunks, slurm);   % each record checked as it is read
    return;
  elseif ischar(cluster)
    origin = 'from a parfor worker';
    parfor k = 1:numel(chunks)
      replies{k} = trainer_call(chunks{k});
    end
  else
    origin = 'from a server of the cluster';
    replies = netcellfun(cluster, trainer_call, chunks(:), 'UniformOutput', false, 'ChunkSize', 1);
    if ~(strcmp(builtin('class', replies), 'cell') && numel(replies) == numel(chunks))
      error('skm:reply', ['skm_tune: the cluster''s replies are refused, and nothing of them used: ' ...
                          'they must be a cell of %d replies, one per chunk; got a %s'], ...
            numel(chunks), builtin('class', replies));
    end
  end
  fits = cell(numel(chunks), 1);
  if isempty(cluster)
    % The plug-in's own reply in this process, of the fields it always returns.
    for k = 1:numel(chunks)
      fits{k} = local_fits(replies{k});
    end
    return;
  end
  for k = 1:numel(chunks)
    where = sprintf('the reply %s to chunk %d (the fits of part %d, settings %s)', origin, k, ...
                    chunks{k}.part, mat2str(chunks{k}.settings));
    fits{k} = checked_fits(replies{k}, chunks{k}, where);
  end
end

function fits = local_fits(reply)
  % What checked_fits remakes of a reply, taken from the trainer's own.
  info = vertcat(reply.info);
  empty = cell(numel(reply), 1);
  [mse, accuracy] = deal(empty);
  if isfield(info, 'validation_mse')
    [mse, accuracy] = deal({info.validation_mse}', {info.validation_accuracy}');
  end
  fits = struct('stop', {info.stop}', 'validation_mse', mse, 'validation_accuracy', accuracy, ...
                'alpha', {reply.alpha}', 'sv_index', {reply.sv_index}', 'bias', {reply.bias}');
end
