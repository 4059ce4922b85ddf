function limits = plugin_limits()
% PLUGIN_LIMITS  The ranges the plug-ins accept for the options that the M-file layer
% passes them: threads 1 to MAX_THREADS of runtime/parallel.h, a seed's state of 32 bits.
  limits = struct('threads', 1024, 'seed', 2^32 - 1);
end
