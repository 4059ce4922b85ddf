function task = check_task(task, caller)
% CHECK_TASK  The Task option, lower case: 'auto', 'classification' or 'regression'.
  if ~ischar(task) || ~any(strcmpi(task, {'auto', 'classification', 'regression'}))
    error('skm:task', '%s: Task must be ''auto'', ''classification'' or ''regression'', got %s', ...
          caller, shown(task));
  end
  task = lower(task);
end
