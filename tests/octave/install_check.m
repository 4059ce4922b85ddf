% cmake --install into a temporary prefix: the folder it fills holds the Octave
% plug-ins, each with its help script beside it, and the M-files; added to the path,
% it gives the bits of the build's plug-ins.
%   octave-cli install_check.m SOURCE_DIR PLUGIN_DIR WORK_DIR CMAKE BUILD_DIR
args = argv ();
[source_dir, plugin_dir, work, cmake, build_dir] = deal (args{1:5});
addpath (fileparts (mfilename ("fullpath")));
confirm_recursive_rmdir (false);
if (exist (work, "dir"))
  rmdir (work, "s");
end
prefix = fullfile (work, "prefix");
[status, out] = system (sprintf ("'%s' --install '%s' --prefix '%s'", cmake, build_dir, prefix));
assert (status == 0, "cmake --install failed:\n%s", out);

dirs = glob (fullfile (prefix, "lib*", "skm"));
assert (numel (dirs) == 1, "no single lib*/skm folder under %s", prefix);
commands = {"greedy_train", "sampled_train", "kernel_predict"};
m_files = {dir(fullfile (source_dir, "inst", "*.m")).name};
want = sort ([strcat(commands, ".mex"), strcat(commands, ".m"), m_files]);
assert (setdiff ({dir(dirs{1}).name}, {".", ".."}), want);
assert (exist (glob (fullfile (prefix, "share", "doc", "*", "COPYING")){1}, "file") == 2);

addpath (dirs{1});
installed = toolbox_fits ();
assert (all (strncmp (installed.plugins, dirs{1}, numel (dirs{1}))));
assert (! isempty (strfind (evalc ("help greedy_train"), "GREEDY_TRAIN  Fit")));
rmpath (dirs{1});
clear functions
addpath (plugin_dir);
built = toolbox_fits ();
assert (isequal (rmfield (installed, "plugins"), rmfield (built, "plugins")));
printf ("install_check: %s passes\n", dirs{1});
