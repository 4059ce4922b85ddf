% Runs the test blocks of every function of the toolbox's M-file layer (its private
% helpers too), and its demo blocks, against the plug-ins in a folder:
%   octave-cli run_inst_tests.m PLUGIN_DIR INST_DIR
% Exits non-zero unless every block passes and every demo runs.
args = argv ();
addpath (args{1});
addpath (args{2});
files = [dir(fullfile (args{2}, "*.m")); dir(fullfile (args{2}, "private", "*.m"))];
passed = 0;
total = 0;
failed_demos = {};
for k = 1:numel (files)
  [~, name] = fileparts (files(k).name);
  file = fullfile (files(k).folder, files(k).name);
  text = fileread (file);
  if (isempty (strfind (text, "%!")))
    continue;
  endif
  ## A private helper's blocks call it by name, which works from its own folder only.
  here = cd (files(k).folder);
  ## The load path read afresh for that folder: else Octave 7 may look for a helper that
  ## a helper run from private/ calls under private/private/ ("no such file"), as it did
  ## here while the install check ran beside this test.
  path (path ());
  [p, n] = test (name, "quiet", stdout);
  cd (here);
  printf ("%-14s %d of %d test blocks passed\n", name, p, n);
  passed += p;
  total += n;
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
