% STORAGE_ROW  One storage row, in an Octave process of its own: wall time and peak memory.
%
%   storage_row(command, n, tol, out_file, label)
%
%   Makes storage_data(n), loads the plug-in with a call on ten samples, then times one
%   call of command (greedy_train or sampled_train, six arguments, gamma = 1, cost = 10)
%   with the given tol, and appends to out_file the line
%     label command n tol n_sv seconds peak_kB
%   where peak_kB is the process's peak resident size (VmHWM) after the call.  Command
%   'none' makes no call beyond loading both trainers: the process's own peak.
function storage_row(command, n, tol, out_file, label)
  [X, y] = storage_data(n);
  greedy_train(X(:, 1:10), y(1:10), [], 1, 10, Inf);
  sampled_train(X(:, 1:10), y(1:10), [], 1, 10, Inf);
  n_sv = 0;
  t = 0;
  if ! strcmp(command, 'none')
    train = str2func(command);
    t0 = tic;
    [~, ~, n_sv] = train(X, y, [], 1, 10, tol);
    t = toc(t0);
  end
  fid = fopen(out_file, 'a');
  fprintf(fid, '%s %s %d %.17g %d %.6f %d\n', label, command, n, tol, n_sv, t, peak_kB());
  fclose(fid);
end

function kB = peak_kB()
  status = fileread('/proc/self/status');
  kB = sscanf(regexp(status, 'VmHWM:\s*(\d+)', 'tokens', 'once'){1}, '%d');
end
