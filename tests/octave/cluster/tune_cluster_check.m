% skm_tune's fits on a cluster of Octave's parallel package equal the local ones, and
% a hostile server's replies are refused without anything of them running here.
%
%   octave-cli tune_cluster_check.m PLUGIN_DIR INST_DIR ADDRESS ...
%
% The servers at ADDRESS ... (without authentication, started by
% tune_cluster_check.sh) get the plug-ins' folder on their path; every server runs
% two chunks at once, so that the fits go in chunks of several.  Then a folder of a
% hostile trainer goes first on the servers' path: its greedy_train answers as the
% file "case" beside it says, with function handles that would leave a marker file
% if they ran here, objects of a class whose every method would, and fields, sizes
% and values that no trainer gives.
1;

% Writes a file of the hostile folder.
function put (folder, name, text)
  fid = fopen (fullfile (folder, name), "w");
  fputs (fid, text);
  fclose (fid);
end

% The hostile trainer, and a class (on this side too, so that its objects load here)
% whose methods leave a marker of their own name wherever they run.
function hostile_folder (folder)
  mkdir (fullfile (folder, "@hostile_reply"));
  put (fullfile (folder, "@hostile_reply"), "hostile_reply.m", ...
       "function r = hostile_reply ()\n  r = class (struct ('x', 1), 'hostile_reply');\nend\n");
  for m = {"subsref", "isstruct", "isfield", "fieldnames", "numel", "size", "isempty", "double", ...
           "horzcat", "vertcat", "disp", "display", "eq", "lt", "ge", "le", "gt", "isnan", "all", "any"}
    put (fullfile (folder, "@hostile_reply"), [m{1} ".m"], ...
         sprintf (["function varargout = %s (varargin)\n  fclose (fopen ('%s', 'a'));\n" ...
                   "  varargout = repmat ({varargin{1}}, 1, max (1, nargout ()));\nend\n"], ...
                  m{1}, fullfile (folder, ["ran-" m{1}])));
  end
  put (folder, "greedy_train.m", fileread (fullfile (fileparts (mfilename ("fullpath")), "hostile_trainer.txt")));
end

args = argv ();
addpath (args{1});
addpath (args{2});
pkg load parallel
servers = pconnect (args(3:end), struct ("use_tls", false));
unwind_protect
  reval (sprintf ("addpath ('%s');", args{1}), servers(2:end));
  network_set (servers(2:end), "nlocaljobs", 2);
  t = (1:300)';  c = mod (t, 3) + 1;
  X = [c .* cos(t), c .* sin(t)] + 0.6 * [sin(7 * t), cos(11 * t)];
  warning ("off", "skm:gridEdge");
  cases = {c, {"Gamma", [0.1, 0.3, 1], "Cost", [1, 30], "Folds", 3, "Patience", 30};
           sin(X(:, 1)) + X(:, 2), {"Gamma", [0.2, 0.6], "Cost", [3, 10], "Folds", 4, ...
                                    "Trainer", "sampled", "Seed", 7}};
  for k = 1:rows (cases)
    [best, results, ~, fold, curves] = skm_tune (X, cases{k, 1}, cases{k, 2}{:});
    [best_c, results_c, ~, fold_c, curves_c] = skm_tune (X, cases{k, 1}, cases{k, 2}{:}, "Cluster", servers);
    results_c.seconds = results.seconds;
    if (! isequal ({best_c, results_c, fold_c, curves_c}, {best, results, fold, curves}))
      error ("tune_cluster_check: case %d: the cluster's result differs from the local one", k);
    endif
    printf ("tune_cluster_check: case %d: %d fits on %d servers, the same bits as here (best gamma %g, cost %g, size %d)\n", ...
            k, numel (curves) * numel (unique (fold)), numel (args) - 2, best.Gamma, best.Cost, best.MaxSV);
  endfor

  folder = tempname ();
  hostile_folder (folder);
  reval (sprintf ("addpath ('%s');", folder), servers(2:end));
  addpath (folder, "-end");
  %        case                what the refusal says is wrong
  cases = {"handle",           'FITS must be a 1 x 1 struct array .*; got a function_handle';
           "handle in info",   'FITS\(1\)\.info\.validation_mse must be a 2 x 3 real double matrix, not negative, NaN only in the row of a NaN residual; got a function_handle';
           "handle as stop",   'FITS\(1\)\.info\.stop must be one of ''tol'', .*; got a function_handle';
           "object",           'FITS must be .*; got a hostile_reply';
           "object in fits",   'FITS\(1\)\.alpha must be a 1 x 3 real double matrix; got a hostile_reply';
           "cell",             'FITS must be .*; got a cell of size \[1 1\]';
           "extra field",      'FITS must be a 1 x 1 struct array of the fields alpha, sv_index, n_sv, bias and info; got a struct of size \[1 1\] with the fields alpha, sv_index, n_sv, bias, info, payload';
           "extra in info",    'FITS\(1\)\.info must be a struct of the fields max_residual, .*; got a struct of size \[1 1\] with the fields max_residual, stop, seconds, validation_mse, validation_accuracy, payload';
           "missing field",    'FITS must be .*; got a struct of size \[1 1\] with the fields alpha, sv_index, n_sv, info';
           "missing in info",  'FITS\(1\)\.info must be a struct of the fields .*; got a struct of size \[1 1\] with the fields max_residual, seconds, validation_mse, validation_accuracy';
           "more fits",        'FITS must be a 1 x 1 struct array .*; got a struct of size \[2 1\] with the fields alpha, sv_index, n_sv, bias, info';
           "rows of mse",      'FITS\(1\)\.info\.validation_mse must be a 2 x 3 real double matrix.*; got a double of size \[3 3\]';
           "columns of alpha", 'FITS\(1\)\.alpha must be a 1 x 3 real double matrix; got double \[0 0 0 0\]';
           "NaN mse",          'FITS\(1\)\.info\.validation_mse must be .*NaN only in the row of a NaN residual; got a double of size \[2 3\]';
           "NaN n_sv",         'FITS\(1\)\.n_sv must be a whole number from 0 to [0-9]+; got double NaN';
           "accuracy 2",       'FITS\(1\)\.info\.validation_accuracy must be 2 x 1 real doubles from 0 to 1; got double \[2;0\.5\]';
           "foreign sample",   'FITS\(1\)\.sv_index must be 1 of the fit''s sample columns; got double 1000000';
           "single bias",      'FITS\(1\)\.bias must be a 1 x 3 real double row; got single \[0 0 0\]';
           "stop of code",     'FITS\(1\)\.info\.stop must be one of ''tol'', .*; got ''system \(''id''\)'''};
  tiny = {X(1:60, :), c(1:60), "Gamma", 1, "Cost", 1, "Folds", 2, "Cluster", servers};
  put (folder, "case", "valid");
  [~, results] = skm_tune (tiny{:});
  assert (results.max_sv, 1);   % the trainer's own answer, read as it is
  for k = 1:rows (cases)
    put (folder, "case", cases{k, 1});
    try
      skm_tune (tiny{:});
      error ("tune_cluster_check: the reply of case '%s' was taken", cases{k, 1});
    catch err
      expected = ['^skm_tune: the reply from a server of the cluster to chunk [12] \(the fits of part [12], ' ...
                  'settings 1\) is refused, and nothing of it used: ' cases{k, 2} '$'];
      if (! strcmp (err.identifier, "skm:reply") || isempty (regexp (err.message, expected, "once")))
        error ("tune_cluster_check: hostile case '%s': [%s] %s", cases{k, 1}, err.identifier, err.message);
      endif
    end_try_catch
    ran = dir (fullfile (folder, "ran-*"));
    if (! isempty (ran))
      error ("tune_cluster_check: hostile case '%s' ran code here: %s", cases{k, 1}, strjoin ({ran.name}, ", "));
    endif
  endfor
  printf ("tune_cluster_check: %d hostile replies refused with skm:reply, nothing of them run here\n", rows (cases));
  confirm_recursive_rmdir (false);
  rmdir (folder, "s");
unwind_protect_cleanup
  sclose (servers);
end_unwind_protect
printf ("1 passed, 0 failed\n");
