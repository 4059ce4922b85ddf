function fits = fit_chunks(chunks, cluster)
% FIT_CHUNKS  Run chunks of fits, each one trainer call with a batch, on a host's
% own engine.
%
%   fits = fit_chunks(chunks, cluster)
%
%   chunks is a cell of structs with fields trainer, X, Y, gamma, cost, tol and opts
%   (threads and batch: the positional arguments and options of one call);
%   fits{k} is the struct array of fits that chunk k returns.  cluster is [] (here,
%   one chunk after another), 'parfor' (MATLAB's parfor with the pool the user has opened; a plain loop
%   elsewhere) or a connections object of the parallel package's pconnect (Octave:
%   netcellfun, every chunk sent with its data to a server).  The chunks are
%   independent, and each fit is the same on any thread, so the fits are the same
%   bits wherever they run.
  fits = cell(numel(chunks), 1);
  if isempty(cluster)
    for k = 1:numel(chunks)
      fits{k} = run_chunk(chunks{k});
    end
  elseif ischar(cluster)
    parfor k = 1:numel(chunks)
      fits{k} = run_chunk(chunks{k});
    end
  else
    % A server runs only what reaches it: an anonymous function of builtins and the
    % trainer, which its path must hold.
    run = @(c) feval(c.trainer, c.X, c.Y, [], c.gamma, c.cost, c.tol, c.opts);
    fits = netcellfun(cluster, run, chunks(:), 'UniformOutput', false, 'ChunkSize', 1);
  end
end

function fits = run_chunk(c)
  fits = batch_stand_in(c.trainer, c.X, c.Y, c.gamma, c.cost, c.tol, c.opts);
end
