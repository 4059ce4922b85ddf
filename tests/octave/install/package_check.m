% The Octave package as a user meets it: scripts/package makes the archive (its path
% on the last line); pkg installs it into a prefix and package lists of this test's
% own, never the user's or the machine's; pkg load puts the plug-ins, each with its
% help script beside it, and the toolbox's help (help skm) ahead on the path; a fit
% gives the bits of the CMake build's plug-ins; pkg test passes; pkg uninstall removes
% it all.
%   octave-cli package_check.m SOURCE_DIR PLUGIN_DIR WORK_DIR
args = argv ();
[source_dir, plugin_dir, work] = deal (args{1:3});
addpath (fullfile (fileparts (fileparts (mfilename ("fullpath"))), "reference"));   % toolbox_fits
confirm_recursive_rmdir (false);
if (exist (work, "dir"))
  rmdir (work, "s");
end
mkdir (work);
cd (work);   % pkg test writes its log here

[status, out] = system (sprintf ("'%s/scripts/package' '%s'", source_dir, work));
lines = strsplit (strtrim (out), "\n");
archive = lines{end};
assert (status == 0 && exist (archive, "file") == 2, "scripts/package:\n%s", out);

prefix = fullfile (work, "prefix");
pkg ("prefix", prefix, prefix);
% Both lists of this test's own: as root pkg installs into the global list, which
% another session's pkg install or uninstall of skm would otherwise rewrite meanwhile.
pkg ("local_list", fullfile (work, "octave_packages"));
pkg ("global_list", fullfile (work, "octave_packages_global"));
setenv ("OMP_NUM_THREADS", "4");   % pkg builds with as many jobs
pkg ("install", archive);
pkg ("load", "skm");
% With one result pkg list gives the packages of that name alone (the second result of
% two holds every package of the machine's list too).
info = pkg ("list", "skm");
assert (numel (info) == 1 && strcmp (info{1}.version, skm_version ()));

for c = {"greedy_train", "sampled_train", "kernel_predict"}
  file = which (c{1});
  assert (strncmp (file, prefix, numel (prefix)) && strcmp (file(end-3:end), ".mex"), ...
          "%s comes from %s", c{1}, file);
  assert (exist (fullfile (fileparts (file), [c{1} ".m"]), "file") == 2, "no help script beside %s", file);
end
assert (! isempty (strfind (evalc ("help greedy_train"), "GREEDY_TRAIN  Fit")));
assert (strncmp (which ("skm"), prefix, numel (prefix)), "skm comes from %s", which ("skm"));
assert (! isempty (strfind (evalc ("help skm"), "SKM  Sparse kernel toolbox")));
installed = toolbox_fits ();

report = evalc ("pkg test skm");
printf ("%s", report);
passed = str2double (regexp (report, 'PASS\s+(\d+)', "tokens", "once"));
failed = str2double (regexp (report, 'FAIL\s+(\d+)', "tokens", "once"));
assert (passed > 0 && failed == 0, "pkg test skm: %d passed, %d failed", passed, failed);

pkg ("unload", "skm");
clear functions
addpath (plugin_dir);
built = toolbox_fits ();
assert (isequal (rmfield (installed, "plugins"), rmfield (built, "plugins")));

pkg ("uninstall", "skm");
assert (isempty (pkg ("list", "skm")));
assert (isempty (glob (fullfile (prefix, "*"))), "pkg uninstall left files under %s", prefix);
printf ("package_check: %s installs, loads, passes its tests and uninstalls\n", archive);
