function model = check_model(model, caller)
% CHECK_MODEL  Refuse anything but a whole model of this toolbox's major version or
% an earlier one: every field that a prediction reads, of the type, shape and values
% that skm_fit gives it.
%
%   Models keep the fields of their major version; a later minor version only adds
%   fields, so every model of the same major version is read as it is.  Version 2
%   added models of one basis per class or per pair of classes, whose alpha columns
%   a reader of version 1 would take for outputs of one shared basis: so they carry
%   a new major version, and models of version 1 (one shared basis, no strategy
%   field) are read as they are.  The error for a field that is not as skm_fit makes
%   it names the field, what it must be and what it is.
  if ~isstruct(model) || ~isscalar(model) || ~isfield(model, 'version') || ~ischar(model.version)
    error('skm:model', '%s: expected a model from skm_fit, got %s', caller, shown(model));
  end
  have = sscanf(model.version, '%d.');
  mine = sscanf(skm_version(), '%d.');
  if isempty(have) || have(1) < 1 || have(1) > mine(1)
    error('skm:modelVersion', ['%s: the model was fitted by version %s of the toolbox; this is ' ...
                               'version %s, which reads models of versions 1.x to %d.x only: fit it again'], ...
          caller, model.version, skm_version(), mine(1));
  end
  needed = {'task', 'classes', 'n_features', 'standardize', 'mu', 'sigma', 'features', ...
            'gamma', 'sv', 'alpha', 'bias'};
  missing = needed(~isfield(model, needed));
  if ~isempty(missing)
    error('skm:model', '%s: the model lacks the field(s) %s', caller, strjoin(missing, ', '));
  end
  % Models of version 1 have one shared basis and no strategy field.
  if ~isfield(model, 'strategy')
    model.strategy = 'shared';
  end
  check = @(ok, field, wanted) field_check(ok, caller, model, field, wanted);

  check(any(strcmp(model.task, {'classification', 'regression'})), 'task', ...
        '''classification'' or ''regression''');
  check(any(strcmp(model.strategy, {'shared', 'one-vs-rest', 'one-vs-one'})), 'strategy', ...
        '''shared'', ''one-vs-rest'' or ''one-vs-one''');
  check(whole_scalar(model.n_features, 1), 'n_features', 'a positive whole number');
  d = double(model.n_features);
  check((islogical(model.standardize) || isnumeric(model.standardize)) && isscalar(model.standardize) && ...
        any(model.standardize == [0, 1]), 'standardize', 'true or false');
  row = sprintf('a 1 x %d row', d);
  check(islogical(model.features) && isequal(size(model.features), [1, d]) && ...
        (any(model.features) || ~model.standardize), 'features', ...
        [row ' of logicals, true for the features used, at least one']);
  used = model.features & model.standardize;
  check(real_doubles(model.mu, [1, d]) && all(isfinite(model.mu(used))), 'mu', ...
        [row ' of real doubles, finite where features is true']);
  check(real_doubles(model.sigma, [1, d]) && all(isfinite(model.sigma(used)) & model.sigma(used) > 0), ...
        'sigma', [row ' of real doubles, positive and finite where features is true']);
  check(positive_scalar(model.gamma) && isa(model.gamma, 'double'), 'gamma', 'a positive finite double');
  n_sv = size(model.sv, 1);
  check(real_doubles(model.sv, [n_sv, d]) && all(isfinite(model.sv(:))), 'sv', ...
        sprintf('a real double matrix of finite values, one support vector per row of %d features', d));
  n_outputs = size(model.alpha, 2);
  check(real_doubles(model.alpha, [n_sv, n_outputs]) && n_outputs >= 1 && all(isfinite(model.alpha(:))), ...
        'alpha', sprintf('a real double matrix of finite values, one row per support vector (%d)', n_sv));
  check(real_doubles(model.bias, [1, n_outputs]) && all(isfinite(model.bias)), 'bias', ...
        sprintf('a 1 x %d row of finite real doubles, one per column of alpha', n_outputs));

  if strcmp(model.task, 'regression')
    check(strcmp(model.strategy, 'shared'), 'strategy', '''shared'' for regression');
    return;
  end
  check(label_list(model.classes), 'classes', ['2 or more distinct labels: a numeric or logical ' ...
        'vector without NaN, a cell array of strings, or a char matrix of one label per row']);
  n_classes = class_count(model.classes);
  switch model.strategy
    case 'shared'
      outputs = n_classes - (n_classes == 2);
      what = 'one +1/-1 output for 2 classes and one per class for more';
    case 'one-vs-rest'
      outputs = n_classes;
      what = 'one sub-model per class';
    case 'one-vs-one'
      outputs = n_classes * (n_classes - 1) / 2;
      what = 'one sub-model per pair of classes';
  end
  if n_outputs ~= outputs
    error('skm:model', ['%s: the model''s classes and alpha must agree: a %s model of %d classes has ' ...
                        '%d column(s) of alpha (%s); this one has %d'], ...
          caller, model.strategy, n_classes, outputs, what, n_outputs);
  end
  if strcmp(model.strategy, 'shared')
    return;
  end
  if strcmp(model.strategy, 'one-vs-one')
    check(isfield(model, 'pairs') && isequal(model.pairs, nchoosek(1:n_classes, 2)), 'pairs', ...
          sprintf('the %d pairs of class positions [1 2; 1 3; ...; %d %d] in that order', ...
                  outputs, n_classes - 1, n_classes));
  end
  check(isfield(model, 'sub_sv') && iscell(model.sub_sv) && numel(model.sub_sv) == outputs && ...
        all(cellfun(@(s) support_rows(s, n_sv), model.sub_sv)), 'sub_sv', ...
        sprintf('a cell of %d lists of rows of sv, one per sub-model', outputs));
end

function field_check(ok, caller, model, field, wanted)
  if ok
    return;
  end
  if isfield(model, field)
    given = value_text(model.(field));
  else
    given = 'no such field';
  end
  error('skm:model', '%s: the model''s %s must be %s; got %s', caller, field, wanted, given);
end

function text = value_text(v)
  % shown(v), and where a larger array holds a value that is not finite, the first.
  text = shown(v);
  if isnumeric(v) && numel(v) > 4 && ~all(isfinite(v(:)))
    [i, j] = find(~isfinite(v), 1);
    text = sprintf('%s holding %s at (%d, %d)', text, num2str(v(i, j)), i, j);
  end
end

function ok = real_doubles(v, shape)
  ok = isa(v, 'double') && isreal(v) && ~issparse(v) && isequal(size(v), shape);
end

function ok = label_list(classes)
  if ischar(classes)
    classes = cellstr(classes);
  elseif ~((isnumeric(classes) && isreal(classes) && ~any(isnan(classes(:)))) || ...
           islogical(classes) || iscellstr(classes))
    ok = false;
    return;
  end
  ok = isvector(classes) && numel(classes) >= 2 && numel(unique(classes)) == numel(classes);
end

function ok = support_rows(s, n_sv)
  ok = isnumeric(s) && (isvector(s) || isempty(s)) && all(s(:) >= 1 & s(:) <= n_sv & s(:) == round(s(:)));
end
