% The help script of every plug-in: `help` shows it, its example runs as written and
% reaches its held-out accuracy, and its test blocks pass, against the plug-ins in
% PLUGIN_DIR (where the help scripts sit beside them).  No folder that a user adds to
% the path besides holds a script of a plug-in's name, which would hide the plug-in.
% The toolbox's own help: `help skm` and Contents.m name every function of inst/ and
% every plug-in, Contents.m's second line gives skm_version in the form that MATLAB's
% ver reads, and the example of skm_read_idx runs (on fewer images) and, without the
% data, says which Debian package holds it.  The numbers that the help and the
% documents type (capacities, candidates, the thread limit, the fit's defaults) are
% those that the plug-ins report and fit_defaults holds.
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
% The numbers that the help texts and documents type, against their one source: the
% plug-ins' own answer to COMMAND('limits') and the M-file layer's fit_defaults.  Each
% pattern must be found (a rewording shows here too) and every number it captures
% must be the fact named beside it, so that no copy can drift from its source.
greedy = greedy_train ("limits");
sampled = sampled_train ("limits");
here = cd (fullfile (inst_dir, "private"));   % fit_defaults is a private helper
defaults = fit_defaults ();
cd (here);
facts = struct ("greedy_capacity", greedy.most_selections, "sampled_capacity", sampled.most_selections, ...
                "candidates", sampled.candidate_count, "threads", greedy.max_threads, ...
                "greedy_most_samples", defaults.greedy_most_samples, "label_tol", defaults.label_tol, ...
                "target_tol_share", defaults.target_tol_share, "cost", defaults.options.Cost);
% file                  pattern (in the text with comment marks and line breaks gone)          its numbers
typed = {"inst/skm_fit.m",       'min\(n, (\d+)\) bytes, at most (\d+) support vectors',           {"greedy_capacity", "greedy_capacity"};
         "inst/skm_fit.m",       'searches (\d+) random samples, no cache, at most (\d+) support',  {"candidates", "sampled_capacity"};
         "inst/skm_fit.m",       'Default: greedy up to (\d+) samples',                             {"greedy_most_samples"};
         "inst/skm_fit.m",       'diagonal\. Default (\d+)\.',                                      {"cost"};
         "inst/skm_fit.m",       'Default ([\d.]+) for class labels',                               {"label_tol"};
         "inst/skm_fit.m",       ', ([\d.]+) times the largest standard deviation',                 {"target_tol_share"};
         "help/greedy_train.m",  'or after (\d+) selections',                                       {"greedy_capacity"};
         "help/sampled_train.m", 'draws (\d+) candidates at random',                                {"candidates"};
         "help/sampled_train.m", 'or after (\d+) selections',                                       {"sampled_capacity"};
         "README.md",            'among (\d+) random candidates',                                   {"candidates"};
         "README.md",            '(\d+) of 60000 \(the sampled trainer''s capacity\)',              {"sampled_capacity"};
         "README.md",            'costs about 7 ms: (\d+) candidates',                              {"candidates"};
         "README.md",            '`greedy` up to (\d+) samples',                                    {"greedy_most_samples"};
         "README.md",            '`Cost` \((\d+)\), `Tol` \(([\d.]+) for labels, ([\d.]+) times',   {"cost", "label_tol", "target_tol_share"};
         "README.md",            'the process may use; 1 to (\d+)\)',                               {"threads"};
         "doc/plugins.md",       'at (\d+) \(`greedy_train`\) or (\d+) \(`sampled_train`\) selections', {"greedy_capacity", "sampled_capacity"};
         "doc/plugins.md",       'the kernel values of the (\d+) candidates against them \(8·(\d+) bytes each\)', {"candidates", "candidates"};
         "doc/plugins.md",       '(?:\d+)/(\d+) selected \(capacity\)',                             {"sampled_capacity"};
         "doc/plugins.md",       '`most_selections` \((\d+), (\d+)\)',                              {"greedy_capacity", "sampled_capacity"};
         "doc/plugins.md",       '`candidate_count` \((\d+)\)',                                     {"candidates"};
         "doc/plugins.md",       'looks at (\d+) random candidates',                                {"candidates"};
         "doc/plugins.md",       'more support vectors \((\d+) against (\d+)\)',                    {"sampled_capacity", "greedy_capacity"};
         "bench/README.md",      'at most 120 kB and (\d+) candidates',                             {"candidates"};
         "bench/README.md",      '(\d+) candidates against the j \+ 1 selections',                  {"candidates"};
         "bench/README.md",      '\(`evaluate_candidates`: (\d+) candidates',                        {"candidates"}};
checked = 0;
for k = 1:rows (typed)
  [file, pattern, names] = typed{k, :};
  text = fileread (fullfile (source_dir, file));
  if (strcmp (file(end - 1:end), ".m"))
    lines = regexp (text, '(?m)^\s*%+ ?([^\n]*)$', "tokens");   % the comment lines
    text = strjoin (cellfun (@(t) t{1}, lines, "UniformOutput", false), " ");
  endif
  text = regexprep (text, '\s+', " ");
  found = regexp (text, pattern, "tokens");
  assert (! isempty (found), "help_check: %s no longer says /%s/", file, pattern);
  for f = 1:numel (found)
    for j = 1:numel (names)
      assert (str2double (found{f}{j}) == facts.(names{j}), "help_check: %s types %s as %s, but it is %g", ...
              file, names{j}, found{f}{j}, facts.(names{j}));
      checked += 1;
    end
  end
end
printf ("help_check: %d numbers typed in %d places of the help and the documents agree with the plug-ins and fit_defaults\n", ...
        checked, rows (typed));

printf ("help_check: passed\n");
