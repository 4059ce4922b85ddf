function n = machine_cores()
% MACHINE_CORES  The number of processor cores this host may use.
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    n = nproc();
  else
    n = maxNumCompThreads();
  end
end
