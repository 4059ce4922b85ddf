function n = machine_cores(shares)
% MACHINE_CORES  The default thread count: the processors this process may use (its
% affinity mask: Octave's nproc, MATLAB's maxNumCompThreads), but no more than
% ceil(shares) and at least one, shares being the work counted in what is worth a
% thread of its own.
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    n = nproc();
  else
    n = maxNumCompThreads();
  end
  n = max(1, min(n, ceil(shares)));
end
