function slots = cluster_slots(cluster)
% CLUSTER_SLOTS  How many chunks of fits a cluster runs at once: the workers of
% MATLAB's open pool (1 without one, or in Octave, where parfor is a plain loop),
% or the local jobs of every server of a pconnect network (its cores unless
% network_set gave nlocaljobs).
  if ischar(cluster)
    slots = 1;
    if exist('OCTAVE_VERSION', 'builtin') == 0
      pool = gcp('nocreate');
      if ~isempty(pool)
        slots = pool.NumWorkers;
      end
    end
  else
    info = network_get_info(cluster);
    info = info(~[info.local_machine]);
    jobs = [info.nlocaljobs];
    cores = [info.nproc];
    jobs(jobs == 0) = cores(jobs == 0);
    slots = max(1, sum(jobs));
  end
end
