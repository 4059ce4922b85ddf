% skm_fit's automatic task warns on real targets that are whole numbers and stays
% quiet on real class labels.
%
%   octave-cli task_check.m PLUGIN_DIR INST_DIR DATA_DIR
%
% The data sets that python3-sklearn ships.  Targets: the diabetes data's measure of
% disease progression (442 patients, whole numbers from 25 to 346), of the first 100
% patients and rounded to tens; the Linnerud data's weight, waist and pulse of 20
% men.  Labels: the digits (1797 images, 10 classes, and their first 100), iris and
% wine (3 classes each) and breast cancer (2 classes).
args = argv ();
if (numel (args) != 3)
  error ("task_check: expected PLUGIN_DIR INST_DIR DATA_DIR");
endif
addpath (args{1});
addpath (args{2});
addpath (fullfile (fileparts (fileparts (mfilename ("fullpath"))), "reference"));   % read_gzipped_numbers

% The last column of a comma-separated file whose first line is a header.
function y = last_column (file)
  y = dlmread (file, ",", 1, 0)(:, end);
endfunction

function id = warning_of (y, varargin)
  lastwarn ("", "");
  skm_fit ((1:numel (y))', y, "MaxSV", 1, varargin{:});
  [~, id] = lastwarn ();
endfunction

data = args{3};
diabetes = read_gzipped_numbers (fullfile (data, "diabetes_target.csv.gz"));
linnerud = dlmread (fullfile (data, "linnerud_physiological.csv"), " ", 1, 0);
digits = reshape (read_gzipped_numbers (fullfile (data, "digits.csv.gz")), 65, [])'(:, end);
targets = {"diabetes, first 100", diabetes(1:100);
           "diabetes, rounded to tens", round(diabetes / 10);
           "Linnerud weight", linnerud(:, 1);
           "Linnerud waist", linnerud(:, 2);
           "Linnerud pulse", linnerud(:, 3)};
labels = {"digits", digits;
          "digits, first 100", digits(1:100);
          "iris", last_column(fullfile(data, "iris.csv"));
          "wine", last_column(fullfile(data, "wine_data.csv"));
          "breast cancer", last_column(fullfile(data, "breast_cancer.csv"))};

failed = 0;
warning ("off", "backtrace");
for k = 1:rows (targets)
  y = targets{k, 2};
  id = warning_of (y);
  quiet = [warning_of(y, "Task", "classification"), warning_of(y, "Task", "regression")];
  printf ("task_check: %-26s %3d samples, %3d values: %s\n", targets{k, 1}, numel (y), numel (unique (y)), id);
  if (! strcmp (id, "skm:taskGuess") || ! isempty (quiet))
    printf ("  FAILED: expected skm:taskGuess, and none with Task given\n");
    failed += 1;
  endif
endfor
for k = 1:rows (labels)
  y = labels{k, 2};
  id = warning_of (y);
  if (isempty (id))
    printf ("task_check: %-26s %3d samples, %3d values: no warning\n", labels{k, 1}, numel (y), numel (unique (y)));
  else
    printf ("  FAILED: %s, %s\n", labels{k, 1}, id);
    failed += 1;
  endif
endfor
printf ("%d passed, %d failed\n", rows (targets) + rows (labels) - failed, failed);
if (failed > 0)
  exit (1);
endif
