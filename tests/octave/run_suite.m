% Runs the test blocks of one suite against the plug-ins in a folder:
%   octave-cli run_suite.m PLUGIN_DIR SUITE_FILE FIXTURE_DIR
% Exits non-zero unless every block passes.
args = argv ();
addpath (args{1});
addpath (fullfile (fileparts (mfilename ("fullpath")), "reference"));
setenv ("TOOLBOX_FIXTURES", args{3});
[passed, total] = test (args{2}, "normal", stdout);
printf ("%d passed, %d failed\n", passed, total - passed);
exit (! (total > 0 && passed == total));
