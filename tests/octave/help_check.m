% The help script of every plug-in: `help` shows it, its example runs as written and
% reaches its held-out accuracy, and its test blocks pass, against the plug-ins in
% PLUGIN_DIR (where the help scripts sit beside them).  No folder that a user adds to
% the path besides holds a script of a plug-in's name, which would hide the plug-in.
%   octave-cli help_check.m SOURCE_DIR PLUGIN_DIR
1;

% Runs the lines of the help's example in a workspace of their own; returns it.
function vars = run_example (example)
  eval (example);
  clear example
  vars = struct ();
  for name = who ()'
    vars.(name{1}) = eval (name{1});
  end
end

args = argv ();
[source_dir, plugin_dir] = deal (args{1:2});
addpath (plugin_dir);
for c = {"greedy_train", "sampled_train", "kernel_predict"}
  command = c{1};
  for folder = {source_dir, fullfile(source_dir, "octave"), fullfile(source_dir, "inst")}
    assert (! exist (fullfile (folder{1}, [command ".m"]), "file"), "%s shadows the plug-in", folder{1});
  end
  assert (strcmp (which (command), fullfile (plugin_dir, [command ".mex"])));
  text = evalc (sprintf ("help %s", command));
  assert (! isempty (strfind (text, [upper(command) "  "])), "help %s shows:\n%s", command, text);

  % The example: the indented lines after "Example", up to the next blank line.
  example = regexp (text, '\n   Example[^\n]*\n((     [^\n]*\n)+)', "tokens", "once");
  assert (! isempty (example), "help %s has no example", command);
  randn ("state", 1);
  vars = run_example (example{1});
  assert (isfield (vars, "accuracy") && vars.accuracy > 0.95, ...
          "the example of %s reaches %g", command, vars.accuracy);
  printf ("%s: the example's held-out accuracy is %.4f\n", command, vars.accuracy);

  [passed, total] = test (fullfile (plugin_dir, [command ".m"]), "quiet", stdout);
  assert (total > 0 && passed == total, "%s: %d of %d test blocks pass", command, passed, total);
end
printf ("help_check: passed\n");
