% TIMED  Mean time of f() over repeats that take at least min_total seconds together.
%
%   [t, out] = timed(f, nout, min_total)
%
%   out holds the nout outputs of the last call.
function [t, out] = timed(f, nout, min_total)
  out = cell(1, nout);
  t0 = tic;
  [out{:}] = f();
  reps = 1;
  while toc(t0) < min_total
    [out{:}] = f();
    reps += 1;
  end
  t = toc(t0) / reps;
end
