function code = class_codes(classes, y, name, caller)
% CLASS_CODES  The position in the class list of every label of y; unknown labels raise.
  if ischar(classes)
    if ~ischar(y)
      error('skm:labels', '%s: %s must be char labels, one per row, like the training labels; got a %s', ...
            caller, name, class(y));
    end
    classes = cellstr(classes);
    y = cellstr(y);
  elseif iscell(classes)
    if ~iscellstr(y)
      error('skm:labels', '%s: %s must be a cell array of strings like the training labels; got a %s', ...
            caller, name, class(y));
    end
  elseif ~(isnumeric(y) || islogical(y))
    error('skm:labels', '%s: %s must be numeric or logical labels like the training labels; got a %s', ...
          caller, name, class(y));
  else
    classes = double(classes);
    y = double(y);
  end
  [found, code] = ismember(y(:), classes);
  if ~all(found)
    at = find(~found, 1);
    unknown = y(at);
    if iscell(unknown)
      unknown = ['''' unknown{1} ''''];
    else
      unknown = num2str(unknown);
    end
    error('skm:labels', '%s: %s holds the label %s (element %d), which is not among the training labels', ...
          caller, name, unknown, at);
  end
end
