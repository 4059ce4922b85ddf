% Settings tuned by skm_tune beat the defaults on held-out real data.
%
%   octave-cli tune_check.m PLUGIN_DIR INST_DIR DATA_DIR
%
% The diabetes data that python3-sklearn ships (442 patients, 10 measurements, a
% measure of disease progression a year later; Efron, Hastie, Johnstone and
% Tibshirani, 2004), every third patient held out.  The defaults (Cost 10, Gamma
% from the data, as many support vectors as Tol lets in) follow the noise of the
% training part; cross-validation over the training part alone must find settings
% whose model has a held-out mean squared error at least 10 % below theirs.
args = argv ();
if (numel (args) != 3)
  error ("tune_check: expected PLUGIN_DIR INST_DIR DATA_DIR");
endif
addpath (args{1});
addpath (args{2});
addpath (fullfile (fileparts (fileparts (mfilename ("fullpath"))), "reference"));   % read_gzipped_numbers

X = reshape (read_gzipped_numbers (fullfile (args{3}, "diabetes_data_raw.csv.gz")), 10, [])';
y = read_gzipped_numbers (fullfile (args{3}, "diabetes_target.csv.gz"));
if (! isequal (size (X), [442, 10]) || numel (y) != 442)
  error ("tune_check: expected 442 samples of 10 features and 442 targets");
endif
held = mod ((1:442)', 3) == 0;
test_mse = @(model) mean ((skm_predict (model, X(held, :)) - y(held)) .^ 2);

defaults = skm_fit (X(! held, :), y(! held));
[best, ~, tuned] = skm_tune (X(! held, :), y(! held), "Cost", [0.1, 1, 10, 100]);
printf ("tune_check: held-out mse %.1f with the defaults (%d support vectors), %.1f tuned (gamma %.4g, cost %g, %d support vectors)\n", ...
        test_mse (defaults), rows (defaults.sv), test_mse (tuned), best.Gamma, best.Cost, best.MaxSV);
if (! (test_mse (tuned) < 0.9 * test_mse (defaults)))
  error ("tune_check: the tuned model is not 10 %% better than the defaults on held-out data");
endif
printf ("1 passed, 0 failed\n");
