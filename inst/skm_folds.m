function fold = skm_folds(y, k, seed, task)
% SKM_FOLDS  Parts for cross-validation, stratified by class and fixed by a seed.
%
%   fold = skm_folds(y, k)
%   fold = skm_folds(y, k, seed)
%   fold = skm_folds(y, k, seed, task)
%
%   The parts that SKM_TUNE deals with the same Folds and Seed.  y holds the labels
%   (or regression targets) of n samples, as SKM_FIT reads them (task 'auto',
%   'classification' or 'regression', default 'auto').  k is the number of parts,
%   2 to n; seed (default 1) fixes the order in which the samples are dealt.  fold is
%   n x 1, the part 1 .. k of every sample: the samples, in an order fixed by the seed
%   alone and grouped by class, are dealt to the parts in turn, so every class
%   spreads over the parts within one sample (regression: the parts' sizes differ by
%   one at most).  The host's random generators are neither used nor moved; the same
%   call gives the same parts in every host.  k may also be n part numbers of one's
%   own, which are returned once every training part (all samples but one part's)
%   holds every class.
%
%   Example: five parts of three classes, and one part held out
%     y = mod((1:50)', 3) + 1;
%     fold = skm_folds(y, 5);
%     accumarray([y, fold], 1)     % each class 3 or 4 times in every part
%
%   See also SKM_TUNE.
  if nargin < 2
    error('skm:notEnoughInputs', 'skm_folds: expected at least y and k, got %d input(s)', nargin);
  end
  if nargin < 3 || isempty(seed)
    seed = fit_defaults().options.Seed;
  end
  if nargin < 4
    task = 'auto';
  end
  [value, ok] = setting_value(seed);
  if ~ok || ~whole_scalar(value, 0) || value > plugin_limits('skm_folds').seed
    error('skm:seed', 'skm_folds: seed must be a whole number from 0 to 2^32 - 1, got %s', shown(seed));
  end
  if ~(ischar(task) && any(strcmp(task, {'auto', 'classification', 'regression'})))
    error('skm:task', 'skm_folds: task must be ''auto'', ''classification'' or ''regression'', got %s', shown(task));
  end
  if ischar(y)
    n = size(y, 1);
  else
    n = numel(y);
  end
  if size(y, 2) > 1 && ~ischar(y) && ~isvector(y)
    n = size(y, 1);   % regression targets of several outputs
  end
  [~, task, classes] = read_targets(y, n, task, 'skm_folds');
  if strcmp(task, 'classification')
    code = class_codes(classes, y, 'y', 'skm_folds');
  else
    code = ones(n, 1);
  end
  fold = fold_parts(k, code, value, 'skm_folds');
end

%!test
%! % The parts of skm_tune, stratified: every class within one sample over the parts,
%! % the host's generators unmoved; another seed deals other parts.
%! y = mod((1:103)', 4) + 1;
%! state = {rand('state'), randn('state')};
%! fold = skm_folds(y, 5, 3);
%! assert({rand('state'), randn('state')}, state);
%! counts = accumarray([y, fold], 1);
%! assert(max(counts, [], 2) - min(counts, [], 2) <= 1);
%! [~, ~, ~, tuned] = skm_tune([y + 0.1 * sin(1:103)', cos(1:103)'], y, 'Folds', 5, 'Seed', 3, ...
%!                             'Gamma', 1, 'Cost', 1, 'MaxSV', 2, 'Verbose', false);
%! assert(tuned, fold);
%! assert(! isequal(skm_folds(y, 5, 4), fold));
%! names = {'a'; 'b'; 'c'; 'd'};
%! assert(skm_folds(names(y), 5, 3), fold);
%! assert(skm_folds(y, 5), skm_folds(y, 5, 1));
%! regression = skm_folds(sin(1:103)', 4);
%! assert(sort(accumarray(regression, 1))', [25, 26, 26, 26]);

%!error id=skm:folds skm_folds([1; 2; 1; 2], 1)
%!error <a class has a single sample> skm_folds([1; 2; 1; 3], 2)
%!error <Folds as part numbers must be 4 whole numbers> skm_folds([1; 2; 1; 2], [1, 2, 1])
%!error id=skm:seed skm_folds([1; 2; 1; 2], 2, -1)
%!error id=skm:task skm_folds([1; 2; 1; 2], 2, 1, 'ranking')
%!error id=skm:notEnoughInputs skm_folds([1; 2])
