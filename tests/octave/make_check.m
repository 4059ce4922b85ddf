% skm_make, the build script for the host's prompt, run in Octave (whose mex is
% mkoctfile --mex): each plug-in it builds exports mexFunction alone, has its help
% script beside it, and gives the bits of the CMake build's plug-ins.
%   octave-cli make_check.m SOURCE_DIR PLUGIN_DIR WORK_DIR
args = argv ();
[source_dir, plugin_dir, work] = deal (args{1:3});
addpath (fileparts (mfilename ("fullpath")));
confirm_recursive_rmdir (false);
if (exist (work, "dir"))
  rmdir (work, "s");
end
% As a user runs it: from the repository's root.
home = cd (source_dir);
skm_make (work);
cd (home);

for c = {"greedy_train", "sampled_train", "kernel_predict"}
  assert (exist (fullfile (work, [c{1} ".m"]), "file") == 2, "no help script beside %s", c{1});
  [status, exports] = system (sprintf ("nm -D --defined-only '%s' | awk '{print $3}'", ...
                                       fullfile (work, [c{1} ".mex"])));
  assert (status == 0 && strcmp (strtrim (exports), "mexFunction"), "%s exports:\n%s", c{1}, exports);
end

addpath (work);
made = toolbox_fits ();
assert (all (strncmp (made.plugins, work, numel (work))));
rmpath (work);
clear functions
addpath (plugin_dir);
built = toolbox_fits ();
assert (isequal (rmfield (made, "plugins"), rmfield (built, "plugins")));
printf ("make_check: the plug-ins of skm_make give the bits of %s\n", plugin_dir);
