function [T, task, classes] = read_targets(y, n, task, caller)
% READ_TARGETS  The training targets as an n x K matrix of doubles, and what they are.
%
%   [T, task, classes] = read_targets(y, n, task, caller)
%
%   task 'auto' reads y as class labels when it is logical, char (one label per row),
%   a cell array of strings, of an integer class, or a vector of whole numbers with
%   at most 100 distinct values; as regression targets otherwise.  'classification'
%   and 'regression' decide it.  For labels, classes is the sorted list of distinct
%   labels in y's own type (char: one per row) and T holds one +1/-1 output for two
%   classes (+1 for the second), one per class for more.  For regression, classes is
%   [] and T is y as doubles, one output per column.
  if ischar(y) && ~isempty(y)
    y = cellstr(y);
    as_char = true;
  else
    as_char = false;
  end
  is_labels = iscell(y) || islogical(y) || isinteger(y) || ...
              (isnumeric(y) && isvector(y) && isreal(y) && all(isfinite(y(:))) && ...
               all(y(:) == round(y(:))) && numel(unique(y(:))) <= 100);
  switch task
    case 'auto'
      if is_labels
        task = 'classification';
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
      error('skm:targets', '%s: regression targets must be a real numeric vector or matrix, got a %s of size %s', ...
            caller, class(y), mat2str(size(y)));
    end
    if isvector(y)
      y = y(:);
    end
    if size(y, 1) ~= n
      error('skm:targets', ['%s: y has %d rows of targets but X has %d samples; samples are ' ...
                            'the rows of X and of y'], caller, size(y, 1), n);
    end
    T = double(y);
    if any(~isfinite(T(:)))
      error('skm:targets', '%s: every regression target must be finite', caller);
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
  if isnumeric(y) && (~isreal(y) || any(isnan(y)))
    error('skm:labels', '%s: numeric class labels must be real and not NaN', caller);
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

function text = label_text(classes)
  if iscell(classes)
    text = ['''' classes{1} ''''];
  else
    text = num2str(classes(1));
  end
end
