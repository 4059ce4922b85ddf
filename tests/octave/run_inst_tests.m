% Runs the test blocks of every function of the toolbox's M-file layer, and its demo
% blocks, against the plug-ins in a folder:
%   octave-cli run_inst_tests.m PLUGIN_DIR INST_DIR
% Exits non-zero unless every block passes and every demo runs.
args = argv ();
addpath (args{1});
addpath (args{2});
files = dir (fullfile (args{2}, "*.m"));
passed = 0;
total = 0;
failed_demos = {};
for k = 1:numel (files)
  [~, name] = fileparts (files(k).name);
  [p, n] = test (name, "quiet", stdout);
  printf ("%-14s %d of %d test blocks passed\n", name, p, n);
  passed += p;
  total += n;
  text = fileread (fullfile (args{2}, files(k).name));
  for d = 1:numel (strfind (text, "%!demo"))
    try
      evalc ("demo (name, d)");
    catch err
      printf ("%s: demo %d failed: %s\n", name, d, err.message);
      failed_demos{end + 1} = sprintf ("%s:%d", name, d);
    end_try_catch
  endfor
endfor
printf ("%d passed, %d failed\n", passed, total - passed + numel (failed_demos));
exit (! (total > 0 && passed == total && isempty (failed_demos)));
