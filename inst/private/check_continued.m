function check_continued(part, earlier, varargin)
% CHECK_CONTINUED  Refuse, with skm:continue, a fit that is to go on from the model
% earlier on other data or with other settings, saying which differs.
%
%   check_continued('targets', earlier, n, task, classes)
%   check_continued('fit', earlier, model, sizes)
%
%   The first, as soon as the targets are read: the samples' count n and the task and
%   classes of the targets.  The second, before the fit: model holds the new fit's
%   settings and data_digest as skm_fit keeps them, and sizes the support vectors of
%   earlier's fit, or of each of its sub-models.  The fit goes on to the same or a
%   smaller Tol and the same or a larger MaxSV, every other setting as it was: then its
%   model is the one that a fit made at once gives, bit for bit.
  if strcmp(part, 'targets')
    [n, task, classes] = varargin{:};
    if earlier.n_train ~= n
      refuse('was fitted on %d samples; X has %d', earlier.n_train, n);
    end
    if ~strcmp(earlier.task, task) || (strcmp(task, 'classification') && ~isequal(earlier.classes, classes))
      refuse('was fitted to other %s than y holds', what_targets(earlier.task));
    end
    return;
  end
  [model, sizes] = varargin{:};
  settings = {'Trainer', 'trainer'; 'Gamma', 'gamma'; 'Cost', 'cost'; 'Standardize', 'standardize';
              'Strategy', 'strategy'; 'ClassWeight', 'class_weight'; 'Seed', 'seed'};
  for k = 1:size(settings, 1)
    [option, field] = settings{k, :};
    if ~isequal(earlier.(field), model.(field))
      refuse(['was fitted with %s %s; this call gives %s: a fit goes on only with the settings it was ' ...
              'fitted with'], option, text(earlier.(field)), text(model.(field)));
    end
  end
  if model.tol > earlier.tol
    refuse('was fitted to Tol %s; this call gives %s: a fit goes on to the same or a smaller Tol', ...
           text(earlier.tol), text(model.tol));
  end
  if model.max_sv < max([0; sizes(:)])
    refuse('holds %d support vectors%s; this call gives MaxSV %d: a fit goes on to as many or more', ...
           max(sizes), repmat(' in its largest sub-model', 1, numel(sizes) > 1), model.max_sv);
  end
  names = {'samples X', what_targets(model.task), 'weights'};
  for k = 1:numel(names)
    if earlier.data_digest(k) ~= model.data_digest(k)
      refuse('was fitted on other %s than this call gives (their digests: %d, %d)', names{k}, ...
             earlier.data_digest(k), model.data_digest(k));
    end
  end
end

function refuse(format, varargin)
  error('skm:continue', ['skm_fit: the model to continue ' format], varargin{:});
end

function name = what_targets(task)
  if strcmp(task, 'classification')
    name = 'labels y';
  else
    name = 'targets y';
  end
end

function t = text(v)
  % A setting as given: numbers with the fewest digits that tell them apart.
  if ischar(v)
    t = ['''' v ''''];
  elseif isempty(v)
    t = 'none';
  elseif islogical(v)
    t = mat2str(v);
  else
    for digits = 15:17
      t = mat2str(v, digits);
      if isequal(sscanf(strrep(strrep(t, '[', ''), ']', ''), '%f')', v(:)')
        break;
      end
    end
  end
end

%!function lists = selections(model)
%!  % The support vectors of each sub-model (or of the model) in order of selection.
%!  if isfield(model, 'sub_sv')
%!    lists = cellfun(@(rows) model.sv_index(rows), model.sub_sv, 'UniformOutput', false);
%!  else
%!    lists = {model.sv_index};
%!  end
%!endfunction

%!function ok = starts_with(longer, shorter)
%!  ok = all(cellfun(@(a, b) numel(a) >= numel(b) && isequal(a(1:numel(b)), b), ...
%!                   selections(longer), selections(shorter)));
%!endfunction

%!shared X, c, w, base
%! % Tested through skm_fit, from whose private folder alone this helper is called.
%! t = (1:600)';  c = mod(t, 3) + 1;  c(1:7:end) = 4;
%! X = [c .* cos(t), c .* sin(t)] + 0.4 * [sin(7 * t), cos(11 * t)];
%! w = 1 + mod(t, 3);
%! base = {'Tol', 0.05, 'Weights', w, 'ClassWeight', 'balanced'};

%!test
%! % A fit that goes on, from any size and from a model that stopped at its Tol, gives
%! % the model of the fit made at once, bit for bit, validation curve included: both
%! % trainers and every strategy, whose sub-models each go on from their own.  A
%! % sampled fit whose stop by Tol took samples that its confirmation found (which
%! % the fit to the smaller Tol did not take) goes on from them to that Tol.
%! held = {X(1:90, :), c(1:90)};
%! for strategy = {'shared', 'one-vs-rest', 'one-vs-one'}
%!   for trainer = {'greedy', 'sampled'}
%!     args = [base, {'Strategy', strategy{1}, 'Trainer', trainer{1}, 'Seed', 5, 'Validation', held}];
%!     once = rmfield(skm_fit(X, c, args{:}, 'MaxSV', 90), 'seconds');
%!     for first = [1, 23, 64, 65]
%!       part = skm_fit(X, c, args{:}, 'MaxSV', first);
%!       grown = skm_fit(X, c, 'Continue', part, 'MaxSV', 90, 'Weights', w, 'Validation', held);
%!       assert(isequal(rmfield(grown, 'seconds'), once), '%s, %s, from %d', strategy{1}, trainer{1}, first);
%!     end
%!     coarse = skm_fit(X, c, args{:}, 'MaxSV', 90, 'Tol', 0.6);
%!     grown = skm_fit(X, c, 'Continue', coarse, 'Tol', 0.05, 'Weights', w, 'Validation', held);
%!     if strcmp(trainer{1}, 'greedy') || starts_with(once, coarse)
%!       assert(isequal(rmfield(grown, 'seconds'), once), '%s, %s, from Tol 0.6', strategy{1}, trainer{1});
%!     else
%!       assert(starts_with(grown, coarse) && all(strcmp(grown.stop, 'tol') | strcmp(grown.stop, 'max_sv')), ...
%!              '%s, %s, from Tol 0.6', strategy{1}, trainer{1});
%!     end
%!   end
%! end

%!test
%! % Going on twice is going on once; a call that changes nothing gives the model back.
%! once = skm_fit(X, c, 'MaxSV', 80, 'Trainer', 'sampled', 'Strategy', 'shared');
%! step = skm_fit(X, c, 'MaxSV', 10, 'Trainer', 'sampled', 'Strategy', 'shared');
%! step = skm_fit(X, c, 'Continue', step, 'MaxSV', 40);
%! step = skm_fit(X, c, 'Continue', step, 'MaxSV', 80);
%! assert(rmfield(step, 'seconds'), rmfield(once, 'seconds'));
%! again = skm_fit(X, c, 'Continue', once);
%! assert(rmfield(again, 'seconds'), rmfield(once, 'seconds'));

%!test
%! % A call on other data or with other settings is refused, by what differs.
%! model = skm_fit(X, c, base{:}, 'MaxSV', 30, 'Trainer', 'sampled', 'Seed', 3);
%! moved = X;  moved(17, 2) = moved(17, 2) + eps(moved(17, 2));
%! relabelled = c;  relabelled(5) = mod(c(5), 4) + 1;
%! reweighted = w;  reweighted(600) = 2.5;
%! go = @(varargin) skm_fit(X, c, 'Continue', model, 'Weights', w, varargin{:});
%! cases = {@() skm_fit(moved, c, 'Continue', model, 'Weights', w), 'was fitted on other samples X than this call gives';
%!          @() skm_fit(X, relabelled, 'Continue', model, 'Weights', w), 'was fitted on other labels y than this call gives';
%!          @() skm_fit(X, c, 'Continue', model, 'Weights', reweighted), 'was fitted on other weights than this call gives';
%!          @() skm_fit(X, c, 'Continue', model), 'was fitted on other weights than this call gives';
%!          @() skm_fit(X(1:599, :), c(1:599), 'Continue', model, 'Weights', w(1:599)), 'was fitted on 600 samples; X has 599';
%!          @() skm_fit(X, c == 4, 'Continue', model, 'Weights', w), 'was fitted to other labels y than y holds';
%!          @() go('Gamma', 3), 'was fitted with Gamma [0-9.]+; this call gives 3: a fit goes on only with the settings it was fitted with';
%!          @() go('Cost', 5), 'was fitted with Cost 10; this call gives 5';
%!          @() go('Trainer', 'greedy'), 'was fitted with Trainer ''sampled''; this call gives ''greedy''';
%!          @() go('Seed', 4), 'was fitted with Seed 3; this call gives 4';
%!          @() go('Strategy', 'one-vs-rest'), 'was fitted with Strategy ''one-vs-one''; this call gives ''one-vs-rest''';
%!          @() go('Standardize', false), 'was fitted with Standardize true; this call gives false';
%!          @() go('ClassWeight', []), 'was fitted with ClassWeight \[[0-9. ]+\]; this call gives none';
%!          @() go('Tol', 0.1), 'was fitted to Tol 0.05; this call gives 0.1: a fit goes on to the same or a smaller Tol';
%!          @() go('MaxSV', 20), 'holds [0-9]+ support vectors in its largest sub-model; this call gives MaxSV 20: a fit goes on to as many or more';
%!          @() skm_fit(X, c, 'Continue', rmfield(model, 'data_digest')), 'lacks the field\(s\) data_digest, without which no fit goes on from it'};
%! for k = 1:rows(cases)
%!   try
%!     cases{k, 1}();
%!     error('case %d was not refused', k);
%!   catch err
%!     assert(strcmp(err.identifier, 'skm:continue') && ! isempty(regexp(err.message, ['^skm_fit: the model to continue ' cases{k, 2}])), ...
%!            'case %d: [%s] %s', k, err.identifier, err.message);
%!   end
%! end
%! fail('skm_fit(X, c, ''Continue'', 7)', 'skm_fit: expected a model from skm_fit, got double 7');

%!test
%! % The model check reads the new fields as skm_fit makes them, and refuses them
%! % otherwise by name (skm_predict and skm_summary alike).
%! model = skm_fit(X, c, 'MaxSV', 5, 'ClassWeight', [1, 2, 3, 4]);
%! skm_predict(model, X(1:3, :));
%! cases = {'data_digest', [1, 2], 'data_digest must be a 1 x 3 row of whole numbers from 0 to 67108858; got double \[1 2\]';
%!          'data_digest', [1, 2, 2^26], 'data_digest must be a 1 x 3 row of whole numbers';
%!          'class_weight', [1, 2, 0, 1], 'class_weight must be \[\] or a 1 x 4 row of positive finite real doubles, one per class; got double \[1 2 0 1\]';
%!          'class_weight', 'balanced', 'class_weight must be \[\] or a 1 x 4 row'};
%! for k = 1:rows(cases)
%!   bad = setfield(model, cases{k, 1}, cases{k, 2});
%!   fail('skm_predict(bad, X(1:3, :))', cases{k, 3});
%!   fail('skm_summary(bad)', cases{k, 3});
%! end
%! regression = skm_fit(X, X(:, 1), 'MaxSV', 5);
%! assert(regression.class_weight, []);
%! fail('skm_predict(setfield(regression, ''class_weight'', 1), X(1:3, :))', 'class_weight must be \[\] for regression');
