function slots = cluster_slots(cluster)
% CLUSTER_SLOTS  How many chunks of fits a cluster runs at once: the workers of
% MATLAB's open pool (1 without one, or in Octave, where parfor is a plain loop),
% or the local jobs of every server of a pconnect network (its cores unless
% network_set gave nlocaljobs).  The servers' counts come from the servers, so they
% are judged as data first: whole numbers, each a plain double.
  if ischar(cluster)
    slots = 1;
    if exist('OCTAVE_VERSION', 'builtin') == 0
      pool = gcp('nocreate');
      if ~isempty(pool)
        slots = pool.NumWorkers;
      end
    end
    return;
  end
  info = network_get_info(cluster);
  slots = 0;
  for k = 1:numel(info)
    [local, jobs, cores] = deal(info(k).local_machine, info(k).nlocaljobs, info(k).nproc);
    if ~(count(local) && count(jobs) && count(cores))
      error('skm:reply', ['skm_tune: the cluster''s count of the jobs of server %d is refused: ' ...
                          'local_machine, nlocaljobs and nproc must be whole numbers'], k);
    end
    if ~local
      slots = slots + jobs + cores * (jobs == 0);
    end
  end
  slots = max(1, slots);
end

function ok = count(v)
  ok = any(strcmp(builtin('class', v), {'double', 'logical'})) && isscalar(v) && isreal(v) && ...
       ~issparse(v) && isfinite(v) && v >= 0 && v == round(v);
end
