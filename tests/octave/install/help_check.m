% The help script of every plug-in: `help` shows it, its example runs as written and
% reaches its held-out accuracy, and its test blocks pass, against the plug-ins in
% PLUGIN_DIR (where the help scripts sit beside them).  No folder that a user adds to
% the path besides holds a script of a plug-in's name, which would hide the plug-in.
% The toolbox's own help: `help skm` and Contents.m name every function of inst/ and
% every plug-in, Contents.m's second line gives skm_version in the form that MATLAB's
% ver reads, and the example of skm_read_idx runs (on fewer images) and, without the
% data, says which Debian package holds it.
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

inst_dir = fullfile (source_dir, "inst");
addpath (inst_dir);
functions = regexprep ({dir(fullfile (inst_dir, "*.m")).name}, '\.m$', "");
listed = [setdiff(functions, {"Contents", "skm"}), {"greedy_train", "sampled_train", "kernel_predict"}];
text = evalc ("help skm");
assert (! isempty (strfind (text, "SKM  Sparse kernel toolbox")), "help skm shows:\n%s", text);
contents = fileread (fullfile (inst_dir, "Contents.m"));
for name = listed
  entry = ['\n%?\s+' name{1} '\s+- \S'];
  assert (! isempty (regexp (text, entry, "once")), "help skm does not list %s", name{1});
  assert (! isempty (regexp (contents, entry, "once")), "Contents.m does not list %s", name{1});
end
lines = strsplit (contents, "\n");
version = regexp (lines{2}, '^% Version (\d+\.\d+\.\d+) (\d\d-[A-Z][a-z][a-z]-\d{4})$', "tokens", "once");
assert (numel (version) == 2, "the second line of Contents.m is not %% Version X.Y.Z dd-Mmm-yyyy: %s", lines{2});
assert (version{1}, skm_version ());
assert (datestr (datenum (version{2}, "dd-mmm-yyyy"), "dd-mmm-yyyy"), version{2});

% The example's lines are indented below the lines that introduce it.
text = evalc ("help skm_read_idx");
example = regexp (text, '\n   Example[^\n]*\n(?:   [^ ][^\n]*\n)*((     [^\n]*\n)+)', "tokens", "once");
assert (! isempty (example), "help skm_read_idx has no example");
folder = "/usr/share/datasets/fashion-mnist";
assert (! isempty (strfind (example{1}, folder)));
if (exist (fullfile (folder, "train-images-idx3-ubyte.gz"), "file"))
  fewer = strrep (strrep (example{1}, "6000", "600"), "2000", "200");
  vars = run_example (fewer);
  assert (isfield (vars, "accuracy") && vars.accuracy > 0.7, "the example of skm_read_idx reaches %g", vars.accuracy);
  printf ("skm_read_idx: the example on 600 images reaches %.3f\n", vars.accuracy);
end
said = evalc ("run_example (strrep (example{1}, folder, tempname ()));");
assert (! isempty (strfind (said, "install the Debian package dataset-fashion-mnist")), ...
        "without the data the example of skm_read_idx says:\n%s", said);
printf ("help_check: passed\n");
