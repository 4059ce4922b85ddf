function fits = fit_chunks(chunks, cluster, slurm)
% FIT_CHUNKS  Run chunks of fits, each one trainer call with a batch, here or on a
% host's own engine.
%
%   fits = fit_chunks(chunks, cluster)
%   fits = fit_chunks(chunks, 'slurm', slurm)
%
%   chunks is a cell of structs with fields trainer, X, Y, gamma, cost, tol and opts
%   (threads and batch: the arguments of one call); fits{k} is the struct array of
%   fits that chunk k returns.  cluster is [] (here, one chunk after another),
%   'parfor' (MATLAB's parfor over the pool the user has opened; a plain loop in
%   Octave), the connections of the parallel package's pconnect (Octave:
%   netcellfun, every chunk sent with its data to a server) or 'slurm' (a job array,
%   SLURM_CHUNKS with the settings slurm of SLURM_SETTINGS).  The chunks are
%   independent and each fit is the same on any thread, so the fits are the same
%   bits wherever they run.
  % A server runs only what reaches it: an anonymous function of feval and the
  % trainer, which the server's path must hold.
  trainer_call = @(c) feval(c.trainer, c.X, c.Y, [], c.gamma, c.cost, c.tol, c.opts);
  fits = cell(numel(chunks), 1);
  if isempty(cluster)
    for k = 1:numel(chunks)
      fits{k} = trainer_call(chunks{k});
    end
  elseif isequal(cluster, 'slurm')
    fits = slurm_chunks(chunks, slurm);
  elseif ischar(cluster)
    parfor k = 1:numel(chunks)
      fits{k} = trainer_call(chunks{k});
    end
  else
    fits = netcellfun(cluster, trainer_call, chunks(:), 'UniformOutput', false, 'ChunkSize', 1);
  end
end
