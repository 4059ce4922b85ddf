function [opts, earlier] = continued_settings(opts, given)
% CONTINUED_SETTINGS  The model that skm_fit's option Continue names, checked as every
% model is (CHECK_MODEL), and its settings for the options that the call does not give.
%
%   [opts, earlier] = continued_settings(opts, given)
%
%   given lists the options that the call gives (PARSE_OPTIONS).  A fit goes on only
%   with the settings it was fitted with, so each setting that the call leaves out
%   (Trainer, Gamma, Cost, Tol, MaxSV, Standardize, Strategy, Task, ClassWeight and, for
%   the sampled trainer, Seed) is the model's; CHECK_CONTINUED refuses a given one that
%   differs.  The model must hold what a fit needs to go on from it: the digest of its
%   data, its selections and its settings.
  earlier = check_model(opts.Continue, 'skm_fit');
  needed = {'data_digest', 'class_weight', 'sv_index', 'trainer', 'cost', 'tol', 'max_sv', 'seed', ...
            'max_residual', 'n_train'};
  missing = needed(~isfield(earlier, needed));
  if ~isempty(missing)
    error('skm:continue', ['skm_fit: the model to continue lacks the field(s) %s, without which no fit ' ...
                           'goes on from it (a model of version %s, or one cut down); fit it again'], ...
          strjoin(missing, ', '), earlier.version);
  end
  settings = {'Trainer', 'trainer'; 'Gamma', 'gamma'; 'Cost', 'cost'; 'Tol', 'tol'; 'MaxSV', 'max_sv';
              'Standardize', 'standardize'; 'Strategy', 'strategy'; 'Task', 'task'; ...
              'ClassWeight', 'class_weight'; 'Seed', 'seed'};
  for k = 1:size(settings, 1)
    [option, field] = settings{k, :};
    if ~any(strcmp(given, option)) && ~(strcmp(option, 'Seed') && isempty(earlier.seed))
      opts.(option) = earlier.(field);
    end
  end
end
