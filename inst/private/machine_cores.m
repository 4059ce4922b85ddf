function n = machine_cores(shares)
% MACHINE_CORES  The default thread count: the processors this process may use (its
% affinity mask: Octave's nproc, MATLAB's maxNumCompThreads), no more than its control
% group's CPU quota allows (Linux: cpu.max, or cpu.cfs_quota_us over cpu.cfs_period_us,
% rounded up, the least along the group's ancestors), but no more than ceil(shares) and
% at least one, shares being the work counted in what is worth a thread of its own; never
% more than the plug-ins take.
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    n = nproc();
    quota = cpu_quota();
    if quota > 0
      n = min(n, quota);
    end
  else
    n = maxNumCompThreads();
  end
  n = max(1, min([n, ceil(shares), plugin_limits().threads]));
end

% The quota is read once a session, as control groups seldom change under a running one.
function quota = cpu_quota()
  persistent known;
  if isempty(known)
    known = cgroup_cpu_quota(file_text('/proc/self/cgroup'), file_text('/proc/self/mountinfo'), @file_text);
  end
  quota = known;
end

function text = file_text(name)
  text = '';
  fid = fopen(name, 'r');
  if fid >= 0
    text = fread(fid, Inf, '*char')';
    fclose(fid);
  end
end
