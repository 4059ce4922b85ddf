% cmake --install into a temporary prefix, used as a user uses it: the folder it fills
% holds the Octave plug-ins, each with its help script beside it, and the whole tree of
% inst/ (private/ too).  From Octave's default path with that one folder added and no
% folder of the source or build tree, the toolbox fits, predicts, tunes, shows its
% help and passes its self-check, and the plug-ins and M-files give the bits that the
% build's plug-ins and inst/ give.
%   octave-cli install_check.m SOURCE_DIR PLUGIN_DIR WORK_DIR CMAKE BUILD_DIR
1;

% The files under folder, recursively, as paths relative to it.
function files = tree_files (folder)
  files = {};
  for entry = dir (folder)'
    if (any (strcmp (entry.name, {".", ".."})))
      continue;
    elseif (entry.isdir)
      files = [files, strcat([entry.name "/"], tree_files (fullfile (folder, entry.name)))];
    else
      files{end + 1} = entry.name;
    end
  end
end

% The M-file layer on one problem: a fit of three classes, its predictions and a tuning
% (on two threads: small fits on many threads are slow on a busy machine).
function r = layer_results ()
  t = (1:900)';  c = mod (t, 3) + 1;
  X = [c .* cos(t), c .* sin(t)] + 0.4 * [sin(7 * t), cos(11 * t)];
  train = mod (t, 5) > 0;
  r.model = rmfield (skm_fit (X(train, :), c(train), "Threads", 2), "seconds");
  [r.label, r.score] = skm_predict (r.model, X(! train, :));
  r.accuracy = mean (r.label == c(! train));
  [r.best, r.results] = skm_tune (X(train, :), c(train), "Gamma", [0.5, 2], "Cost", [1, 10], "Folds", 3, ...
                                  "Threads", 2, "Verbose", false);
  r.results = rmfield (r.results, "seconds");
end

args = argv ();
[source_dir, plugin_dir, work, cmake, build_dir] = deal (args{1:5});
confirm_recursive_rmdir (false);
if (exist (work, "dir"))
  rmdir (work, "s");
end
prefix = fullfile (work, "prefix");
[status, out] = system (sprintf ("'%s' --install '%s' --prefix '%s'", cmake, build_dir, prefix));
assert (status == 0, "cmake --install failed:\n%s", out);

dirs = glob (fullfile (prefix, "lib*", "skm"));
assert (numel (dirs) == 1, "no single lib*/skm folder under %s", prefix);
installed_dir = dirs{1};
commands = {"greedy_train", "sampled_train", "kernel_predict"};
want = sort ([strcat(commands, ".mex"), strcat(commands, ".m"), tree_files(fullfile (source_dir, "inst"))]);
assert (sort (tree_files (installed_dir)), want);
assert (exist (glob (fullfile (prefix, "share", "doc", "*", "COPYING")){1}, "file") == 2);

% The one helper of this test that the installed tree lacks, copied out of the source tree.
helpers = fullfile (work, "helpers");
mkdir (helpers);
copyfile (fullfile (fileparts (fileparts (mfilename ("fullpath"))), "reference", "toolbox_fits.m"), helpers);

restoredefaultpath ();
addpath (installed_dir);
addpath (helpers);
% No folder of the source or build tree is on the path but this test's own.
for entry = strsplit (path (), pathsep ())
  mine = strncmp (entry{1}, work, numel (work));
  for tree = {source_dir, build_dir}
    assert (mine || ! strncmp (entry{1}, tree{1}, numel (tree{1})), "%s is on the path", entry{1});
  end
end
for name = [commands, {"skm_fit", "skm_predict", "skm_tune", "skm"}]
  assert (strncmp (which (name{1}), installed_dir, numel (installed_dir)), "%s comes from %s", ...
          name{1}, which (name{1}));
end
assert (! isempty (strfind (evalc ("help greedy_train"), "GREEDY_TRAIN  Fit")));
assert (! isempty (strfind (evalc ("help skm"), "skm_fit")));
[report, passed] = evalc ("skm_selftest ()");
assert (passed, "skm_selftest from %s:\n%s", installed_dir, report);
installed = toolbox_fits ();
installed_layer = layer_results ();
assert (installed_layer.accuracy > 0.9, "the installed toolbox classifies %.3f of the held-out rings", ...
        installed_layer.accuracy);

restoredefaultpath ();
clear -functions skm_* greedy_train sampled_train kernel_predict   % not this file's functions
addpath (plugin_dir);
addpath (fullfile (source_dir, "inst"));
addpath (helpers);
built = toolbox_fits ();
assert (isequal (rmfield (installed, "plugins"), rmfield (built, "plugins")));
assert (isequal (installed_layer, layer_results ()));
printf ("install_check: %s fits, predicts and tunes on its own\n", installed_dir);
