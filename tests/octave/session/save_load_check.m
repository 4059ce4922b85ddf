% A model saved in one Octave session predicts the same bits in another.
%
%   octave-cli save_load_check.m save PLUGIN_DIR INST_DIR FILE
%   octave-cli save_load_check.m load PLUGIN_DIR INST_DIR FILE
%
% "save" fits a model for every kind of label, a regression and every multi-class
% strategy, predicts a probe set and saves models, probe and predictions in the MAT
% format both hosts read; "load", in a fresh session, loads the file, predicts again
% and fails unless labels (with their type) and scores are identical.
args = argv ();
if (numel (args) != 4 || ! any (strcmp (args{1}, {"save", "load"})))
  error ("save_load_check: expected save|load PLUGIN_DIR INST_DIR FILE");
endif
addpath (args{2});
addpath (args{3});
file = args{4};

if (strcmp (args{1}, "save"))
  t = (1:500)';
  c = mod (t, 3) + 1;
  X = [c .* cos(t), c .* sin(t), t / 500] + 0.5 * [sin(7 * t), cos(11 * t), 0 * t];
  names = {"first"; "second"; "third"};
  labels = {c, uint8(c), c > 1, names(c), char(names(c)), [X(:, 1) .^ 2, X(:, 2)], c, names(c), ...
            mod(t, 5) + 1};
  strategies = {"auto", "auto", "auto", "auto", "auto", "auto", "one-vs-rest", "one-vs-one", "auto"};
  models = cell (size (labels));
  expected = cell (numel (labels), 2);
  probe = X(1:2:end, :) + 0.05;
  for k = 1:numel (labels)
    y = labels{k};
    models{k} = skm_fit (X, y, "Trainer", {"greedy", "sampled"}{1 + mod(k, 2)}, "MaxSV", 150, ...
                         "Strategy", strategies{k});
    [expected{k, 1}, expected{k, 2}] = skm_predict (models{k}, probe);
  endfor
  save ("-v7", file, "models", "probe", "expected");
  printf ("save_load_check: saved %d models to %s\n", numel (models), file);
else
  saved = load (file);
  failures = 0;
  for k = 1:numel (saved.models)
    [label, score] = skm_predict (saved.models{k}, saved.probe);
    if (! isequal (class (label), class (saved.expected{k, 1})) || ! isequal (label, saved.expected{k, 1}) ...
        || ! isequal (score, saved.expected{k, 2}))
      printf ("model %d (%s labels): its predictions differ after loading\n", k, class (saved.expected{k, 1}));
      failures += 1;
    endif
  endfor
  printf ("%d passed, %d failed\n", numel (saved.models) - failures, failures);
  exit (failures > 0);
endif
