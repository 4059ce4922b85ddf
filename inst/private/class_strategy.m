function strategy = class_strategy(strategy, task, n_outputs, n, caller)
% CLASS_STRATEGY  The multi-class strategy that skm_fit fits and skm_tune tunes.
%
%   strategy = class_strategy(given, caller)
%     the option Strategy checked: 'auto', 'shared', 'one-vs-rest' or 'one-vs-one'
%     in any case, as lower case; anything else raises skm:strategy.
%   strategy = class_strategy(strategy, task, n_outputs, n, caller)
%     what a checked Strategy fits for targets of n_outputs columns on n samples:
%     regression and two classes (one output) are one fit, 'shared'; 'auto' is
%     'one-vs-one', but 'shared' for three classes and at most 1000 samples (the
%     rule of the help of skm_fit, and the evidence for it in bench/svc/README.md).
  if nargin == 2
    caller = task;
    strategies = {'auto', 'shared', 'one-vs-rest', 'one-vs-one'};
    if ~ischar(strategy) || size(strategy, 1) ~= 1 || ~any(strcmpi(strategy, strategies))
      error('skm:strategy', ['%s: Strategy must be ''auto'', ''shared'', ''one-vs-rest'' or ' ...
                             '''one-vs-one'', got %s'], caller, shown(strategy));
    end
    strategy = lower(strategy);
    return;
  end
  if strcmp(task, 'regression')
    if ~any(strcmp(strategy, {'auto', 'shared'}))
      error('skm:strategy', '%s: Strategy %s needs class labels; these targets are for regression', ...
            caller, shown(strategy));
    end
    strategy = 'shared';
  elseif n_outputs == 1
    strategy = 'shared';
  elseif strcmp(strategy, 'auto')
    if n_outputs == 3 && n <= 1000
      strategy = 'shared';
    else
      strategy = 'one-vs-one';
    end
  end
end
