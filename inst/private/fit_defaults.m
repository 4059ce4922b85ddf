function defaults = fit_defaults()
% FIT_DEFAULTS  The defaults of skm_fit, which the fits of skm_tune share, in one place.
%
%   options              skm_fit's options with their defaults; [] where the default
%                        follows from the data (Trainer, Gamma, Tol, Threads)
%   label_tol            the default Tol for class labels (targets +1/-1): every training
%                        sample is then on its side by a margin of 0.5
%   target_tol_share     the default Tol for regression, as a share of the largest
%                        standard deviation of the targets' columns
%   greedy_most_samples  the default Trainer is 'greedy' up to this many samples in the
%                        largest fit (its kernel cache grows with them), 'sampled' beyond
  defaults.options = struct('Trainer', '', 'Gamma', [], 'Cost', 10, 'Tol', [], 'MaxSV', Inf, ...
                            'Standardize', true, 'Threads', [], 'Verbose', false, 'Seed', 1, ...
                            'Validation', [], 'Task', 'auto', 'Strategy', 'auto');
  % Weights of samples and classes, and the model that a fit goes on from: none.
  defaults.options.Weights = [];
  defaults.options.ClassWeight = [];
  defaults.options.Continue = [];
  defaults.label_tol = 0.5;
  defaults.target_tol_share = 0.1;
  defaults.greedy_most_samples = 4000;
end
