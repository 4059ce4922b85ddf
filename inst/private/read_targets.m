function [T, task, classes] = read_targets(y, n, task, caller)
% READ_TARGETS  The training targets as an n x K matrix of doubles, and what they are.
%
%   [T, task, classes] = read_targets(y, n, task, caller)
%
%   task 'auto' reads y as class labels when it is logical, char (one label per row),
%   a cell array of strings, of an integer class, or a vector of whole numbers with
%   at most 100 distinct values; as regression targets otherwise.  Whole numbers read
%   so warn (skm:taskGuess) when they look like counts or rounded targets: more than
%   5 distinct values, one of them in fewer than 3 samples.  'classification' and
%   'regression' decide it.  For labels, classes is the sorted list of distinct labels
%   in y's own type (char: one per row) and T holds one +1/-1 output for two classes
%   (+1 for the second), one per class for more.  For regression, classes is [] and T
%   is y as doubles, one output per column.  The error for a target that is not
%   finite, or a label that is NaN (or, among whole numbers, Inf), names its position.
  if issparse(y)
    y = full(y);   % the same numbers, as the plug-ins take them
  end
  if ischar(y) && ~isempty(y)
    y = cellstr(y);
    as_char = true;
  else
    as_char = false;
  end
  guessed = strcmp(task, 'auto');
  switch task
    case 'auto'
      if iscell(y) || islogical(y) || isinteger(y)
        task = 'classification';
      elseif few_whole_numbers(y)
        task = 'classification';
        warn_if_counts(y, caller);
      else
        task = 'regression';
      end
    case 'classification'
      if ~(iscell(y) || islogical(y) || isnumeric(y))
        error('skm:labels', '%s: class labels must be numeric, logical, char or a cell array of strings, got a %s', ...
              caller, class(y));
      end
  end

  if strcmp(task, 'regression')
    if ~(isnumeric(y) || islogical(y)) || ~isreal(y) || ndims(y) ~= 2 || isempty(y)
      error('skm:targets', '%s: regression targets must be a real numeric vector or matrix, got %s', ...
            caller, shown(y));
    end
    if isvector(y)
      y = y(:);
    end
    if size(y, 1) ~= n
      error('skm:targets', ['%s: y has %d rows of targets but X has %d samples; samples are ' ...
                            'the rows of X and of y'], caller, size(y, 1), n);
    end
    T = double(y);
    bad = find(~isfinite(T), 1);
    if ~isempty(bad)
      [i, k] = ind2sub(size(T), bad);
      if guessed && few_whole_numbers(y(isfinite(y)))
        error('skm:labels', ['%s: the label %s is %s, and the other values of y are whole numbers, ' ...
                             'read as class labels: every label must be finite; label that sample or ' ...
                             'leave it out'], caller, position(i, k, size(T, 2)), num2str(T(bad)));
      end
      error('skm:targets', '%s: %s is %s: every regression target must be finite', caller, ...
            position(i, k, size(T, 2)), num2str(T(bad)));
    end
    classes = [];
    return;
  end

  if ~isvector(y) || numel(y) ~= n
    error('skm:labels', '%s: y holds %d labels (size %s) but X has %d samples (rows); give one label per sample', ...
          caller, numel(y), mat2str(size(y)), n);
  end
  if iscell(y) && ~iscellstr(y)
    error('skm:labels', '%s: a cell array of labels must hold strings only', caller);
  end
  y = y(:);
  if isnumeric(y) && ~isreal(y)
    error('skm:labels', '%s: numeric class labels must be real, got complex ones', caller);
  end
  if isnumeric(y) && any(isnan(y))
    error('skm:labels', '%s: %s is NaN: every class label must be a value; label that sample or leave it out', ...
          caller, position(find(isnan(y), 1), 1, 1));
  end
  classes = unique(y);
  if numel(classes) < 2
    error('skm:classes', '%s: y has a single class (%s): classification needs at least two', ...
          caller, label_text(classes));
  end
  [~, code] = ismember(y, classes);
  T = class_targets(code, numel(classes));
  if as_char
    classes = char(classes);
  end
end

% A vector of finite whole numbers with at most 100 distinct values.
function yes = few_whole_numbers(y)
  yes = isnumeric(y) && isreal(y) && isvector(y) && all(isfinite(y(:))) && ...
        all(y(:) == round(y(:))) && numel(unique(y(:))) <= 100;
end

% Whole numbers look like counts or rounded targets when there are more than a handful
% and some are too rare to learn as classes: rounded targets of a regression have
% sparse tails, while class labels seldom have a class of one or two samples.
function warn_if_counts(y, caller)
  values = unique(y(:));
  [~, code] = ismember(y(:), values);
  rare = sum(accumarray(code, 1) < 3);
  if numel(values) > 5 && rare > 0
    warning('skm:taskGuess', ['%s: y is read as class labels: %d distinct whole numbers (at most 100 ' ...
                              'are labels), %d of them in fewer than 3 samples, as with counts or ' ...
                              'rounded targets.  Give ''Task'', ''regression'' to fit them as ' ...
                              'numbers, or ''Task'', ''classification'' to keep the classes ' ...
                              'without this warning'], caller, numel(values), rare);
  end
end

function text = position(i, k, columns)
  if columns == 1
    text = sprintf('y(%d)', i);
  else
    text = sprintf('y(%d, %d)', i, k);
  end
end

function text = label_text(classes)
  if iscell(classes)
    text = ['''' classes{1} ''''];
  else
    text = num2str(classes(1));
  end
end
