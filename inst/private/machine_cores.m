function n = machine_cores(shares)
% MACHINE_CORES  The default thread count: the processors this process may keep busy, as
% the plug-ins count them (PLUGIN_LIMITS: its affinity mask within its control group's
% CPU quota), but no more than ceil(shares) and at least one, shares being the work
% counted in what is worth a thread of its own; never more than the plug-ins take.
  limits = plugin_limits('skm');
  n = max(1, min([limits.processors, ceil(shares), limits.threads]));
end
