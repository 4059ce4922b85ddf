function model = check_model(model, caller)
% CHECK_MODEL  Refuse anything but a whole model of this toolbox's major version or
% an earlier one: every field of the type, shape and values that skm_fit gives it,
% and nothing in it but plain data.
%
%   Models keep the fields of their major version; a later minor version only adds
%   fields, so every model of the same major version is read as it is.  Version 2
%   added models of one basis per class or per pair of classes, whose alpha columns
%   a reader of version 1 would take for outputs of one shared basis: so they carry
%   a new major version, and models of version 1 (one shared basis, no strategy
%   field) are read as they are.  Every field that skm_fit writes is checked,
%   whichever of them the caller reads, so that skm_predict and skm_summary accept
%   and refuse the same models.  The fields of a prediction must be there; those
%   that describe the fit (cost, tol, max_sv, trainer, seed, sv_index, stop,
%   max_residual, validation_mse, n_train, seconds) may be left out, and a model cut
%   to its first k support vectors keeps the curves of the whole fit, but what is
%   there must be as skm_fit makes it.  A field of a later minor version, or one that
%   this kind of model does not read (the classes of a regression), must be plain
%   data: numbers, logicals, chars, and cells and structs of them, never a function
%   handle or an object.  A number that is a setting (gamma, cost, tol, max_sv, seed)
%   or a count (n_features, n_train, seconds) follows SETTING_VALUE's rule and comes
%   back as a full double; the arrays (mu, sigma, sv, sv_index, alpha, bias,
%   max_residual, validation_mse, pairs) must be real full doubles, as the plug-ins
%   make them.  The error for a field that is not as skm_fit makes it names the
%   field, what it must be and what it is.
  if ~strcmp(builtin('class', model), 'struct') || ~isscalar(model) || ~isfield(model, 'version') || ...
     ~char_row(model.version)
    error('skm:model', '%s: expected a model from skm_fit, got %s', caller, shown(model));
  end
  have = sscanf(model.version, '%d.');
  mine = sscanf(skm_version(), '%d.');
  if isempty(have) || have(1) < 1 || have(1) > mine(1)
    error('skm:modelVersion', ['%s: the model was fitted by version %s of the toolbox; this is ' ...
                               'version %s, which reads models of versions 1.x to %d.x only: fit it again'], ...
          caller, model.version, skm_version(), mine(1));
  end
  needed = {'task', 'classes', 'n_features', 'standardize', 'mu', 'sigma', 'features', 'gamma', 'sv', ...
            'alpha', 'bias'};
  described = {'cost', 'tol', 'max_sv', 'trainer', 'seed', 'sv_index', 'stop', 'max_residual', ...
               'validation_mse', 'n_train', 'seconds'};
  described = [described, {'class_weight', 'data_digest'}];   % what a fit that goes on reads
  missing = needed(~isfield(model, needed));
  if ~isempty(missing)
    error('skm:model', '%s: the model lacks the field(s) %s', caller, strjoin(missing, ', '));
  end
  % Models of version 1 have one shared basis and no strategy field.
  if ~isfield(model, 'strategy')
    model.strategy = 'shared';
  end
  given = model;
  reasons = {'tol', 'max_sv', 'capacity', 'all selected', 'repeat', 'patience', 'nan'};

  if ~one_of(model.task, {'classification', 'regression'})
    refuse(caller, given, 'task', '''classification'' or ''regression''');
  end
  if ~one_of(model.strategy, {'shared', 'one-vs-rest', 'one-vs-one'})
    refuse(caller, given, 'strategy', '''shared'', ''one-vs-rest'' or ''one-vs-one''');
  end
  [ok, model.n_features] = whole_scalar(model.n_features, 1);
  if ~ok
    refuse(caller, given, 'n_features', 'a positive whole number');
  end
  d = model.n_features;
  [ok, model.standardize] = true_or_false(model.standardize);
  if ~ok
    refuse(caller, given, 'standardize', 'true or false');
  end
  row = sprintf('a 1 x %d row', d);
  if ~(strcmp(builtin('class', model.features), 'logical') && ~issparse(model.features) && ...
       size(model.features, 1) == 1 && size(model.features, 2) == d && ndims(model.features) == 2 && ...
       (any(model.features) || ~model.standardize))
    refuse(caller, given, 'features', [row ' of logicals, true for the features used, at least one']);
  end
  used = model.features & model.standardize;
  if ~(real_doubles(model.mu, [1, d]) && all(isfinite(model.mu(used))))
    refuse(caller, given, 'mu', [row ' of real doubles, finite where features is true']);
  end
  if ~(real_doubles(model.sigma, [1, d]) && all(isfinite(model.sigma(used)) & model.sigma(used) > 0))
    refuse(caller, given, 'sigma', [row ' of real doubles, positive and finite where features is true']);
  end
  for setting = {'gamma', 'cost', 'tol'}   % cost and tol may be left out, gamma may not
    if isfield(model, setting{1})
      [ok, model.(setting{1})] = positive_scalar(model.(setting{1}));
      if ~ok
        refuse(caller, given, setting{1}, 'a positive finite number');
      end
    end
  end
  if isfield(model, 'max_sv')
    [value, ok] = setting_value(model.max_sv);
    ok = ok && isscalar(value) && (isequal(value, Inf) || whole_scalar(value, 1));
    model.max_sv = value;
    if ~ok
      refuse(caller, given, 'max_sv', 'a positive whole number or Inf');
    end
  end
  if isfield(model, 'trainer') && ~one_of(model.trainer, {'greedy', 'sampled'})
    refuse(caller, given, 'trainer', '''greedy'' or ''sampled''');
  end
  if isfield(model, 'seed')
    % A whole number for the sampled trainer, [] for the greedy one.
    sampled = ~isfield(model, 'trainer') || strcmp(model.trainer, 'sampled');
    greedy = ~isfield(model, 'trainer') || strcmp(model.trainer, 'greedy');
    largest = plugin_limits(caller).seed;
    [ok, value] = whole_scalar(model.seed, 0);
    if sampled && ok && value <= largest
      model.seed = value;
    elseif ~(greedy && real_doubles(model.seed, [0, 0]))
      refuse(caller, given, 'seed', sprintf(['a whole number from 0 to %d for the sampled trainer, [] ' ...
                                             'for the greedy one'], largest));
    end
  end
  n_train = Inf;
  if isfield(model, 'n_train')
    [ok, model.n_train] = whole_scalar(model.n_train, 1);
    if ~ok
      refuse(caller, given, 'n_train', 'a positive whole number');
    end
    n_train = model.n_train;
  end
  if isfield(model, 'seconds')
    [model.seconds, ok] = setting_value(model.seconds);
    if ~(ok && isscalar(model.seconds) && isfinite(model.seconds) && model.seconds >= 0)
      refuse(caller, given, 'seconds', 'a finite number, not negative');
    end
  end

  if ~(real_doubles(model.sv, []) && size(model.sv, 2) == d && all(isfinite(model.sv(:))))
    refuse(caller, given, 'sv', sprintf(['a real double matrix of finite values, one support vector per ' ...
                                         'row of %d features'], d));
  end
  n_sv = size(model.sv, 1);
  if isfield(model, 'sv_index')
    index = model.sv_index;
    if ~(real_doubles(index, [n_sv, 1]) && all(index == round(index) & index >= 1 & index <= n_train) && ...
         numel(unique(index)) == n_sv)
      refuse(caller, given, 'sv_index', sprintf(['a %d x 1 column of distinct rows of the training samples, ' ...
                                                 'one per support vector'], n_sv));
    end
  end
  if ~(real_doubles(model.alpha, []) && size(model.alpha, 1) == n_sv && size(model.alpha, 2) >= 1 && ...
       all(isfinite(model.alpha(:))))
    refuse(caller, given, 'alpha', sprintf(['a real double matrix of finite values, one row per support ' ...
                                            'vector (%d)'], n_sv));
  end
  n_outputs = size(model.alpha, 2);
  if ~(real_doubles(model.bias, [1, n_outputs]) && all(isfinite(model.bias)))
    refuse(caller, given, 'bias', sprintf('a 1 x %d row of finite real doubles, one per column of alpha', ...
                                          n_outputs));
  end

  known = [{'version', 'strategy'}, needed, described];
  if strcmp(model.task, 'regression')
    if ~strcmp(model.strategy, 'shared')
      refuse(caller, given, 'strategy', '''shared'' for regression');
    end
    known(strcmp(known, 'classes')) = [];   % a regression reads no classes
  else
    if ~label_list(model.classes)
      refuse(caller, given, 'classes', ['2 or more distinct labels: a numeric or logical vector without ' ...
                                        'NaN, a cell array of strings, or a char matrix of one label per row']);
    end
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
  end

  % The curves of a fit have a row for every size up to its support vectors, and
  % more in a model cut to its first ones.
  reasons_text = ['one of ''' strjoin(reasons, ''', ''') ''''];
  if strcmp(model.strategy, 'shared')
    if isfield(model, 'stop') && ~one_of(model.stop, reasons)
      refuse(caller, given, 'stop', reasons_text);
    end
    if isfield(model, 'max_residual') && ~residuals(model.max_residual, n_sv)
      refuse(caller, given, 'max_residual', sprintf(['a column of %d or more real doubles, not negative, ' ...
                                                     'NaN only at the end'], n_sv + 1));
    end
    if isfield(model, 'validation_mse') && ~curve(model.validation_mse, n_sv, n_outputs)
      refuse(caller, given, 'validation_mse', sprintf(['[] or a real double matrix of %d or more rows and ' ...
                                                       '%d column(s), not negative, NaN only at the end of a ' ...
                                                       'column'], n_sv + 1, n_outputs));
    end
  else
    if strcmp(model.strategy, 'one-vs-one')
      pairs = nchoosek(1:n_classes, 2);
      wanted = sprintf('the %d pairs of class positions [1 2; 1 3; ...; %d %d] in that order', ...
                       outputs, n_classes - 1, n_classes);
    else
      pairs = zeros(0, 2);
      wanted = '0 x 2, no pairs of classes';
    end
    if ~(isfield(model, 'pairs') && real_doubles(model.pairs, size(pairs)) && isequal(model.pairs, pairs))
      refuse(caller, given, 'pairs', wanted);
    end
    if ~(isfield(model, 'sub_sv') && is_cell(model.sub_sv, [outputs, 1]) && ...
         all(cellfun(@(s) support_rows(s, n_sv), model.sub_sv)))
      refuse(caller, given, 'sub_sv', sprintf('a cell of %d lists of rows of sv, one per sub-model', outputs));
    end
    sizes = cellfun(@numel, model.sub_sv);
    if isfield(model, 'stop') && ~(is_cell(model.stop, [outputs, 1]) && ...
                                   all(cellfun(@(s) one_of(s, reasons), model.stop)))
      refuse(caller, given, 'stop', sprintf('a %d x 1 cell, for every sub-model %s', outputs, reasons_text));
    end
    if isfield(model, 'max_residual') && ~(is_cell(model.max_residual, [outputs, 1]) && ...
                                           all(arrayfun(@(s) residuals(model.max_residual{s}, sizes(s)), ...
                                                        1:outputs)))
      refuse(caller, given, 'max_residual', sprintf(['a %d x 1 cell, for every sub-model of k support vectors ' ...
                                                     'a column of k + 1 or more real doubles, not negative, ' ...
                                                     'NaN only at the end'], outputs));
    end
    if isfield(model, 'validation_mse') && ~curve(model.validation_mse, max([0; sizes]), outputs)
      refuse(caller, given, 'validation_mse', sprintf(['[] or a real double matrix of %d or more rows and ' ...
                                                       '%d columns, not negative, NaN only at the end of a ' ...
                                                       'column'], max([0; sizes]) + 1, outputs));
    end
    known = [known, {'pairs', 'sub_sv'}];
  end
  % The weights of the classes, and the digest of the data (DATA_DIGEST) of samples,
  % targets and weights, which skm_fit's Continue holds a call against.
  if isfield(model, 'class_weight')
    if strcmp(model.task, 'classification')
      wanted = sprintf('[] or a 1 x %d row of positive finite real doubles, one per class', n_classes);
      fits = real_doubles(model.class_weight, [0, 0]) || ...
             (real_doubles(model.class_weight, [1, n_classes]) && all(model.class_weight > 0 & model.class_weight < Inf));
    else
      wanted = '[] for regression';
      fits = real_doubles(model.class_weight, [0, 0]);
    end
    if ~fits
      refuse(caller, given, 'class_weight', wanted);
    end
  end
  if isfield(model, 'data_digest') && ...
     ~(real_doubles(model.data_digest, [1, 3]) && all(model.data_digest == round(model.data_digest) & ...
                                                     model.data_digest >= 0 & model.data_digest < data_digest()))
    refuse(caller, given, 'data_digest', sprintf('a 1 x 3 row of whole numbers from 0 to %d', data_digest() - 1));
  end

  others = fieldnames(model)';
  others = others(~ismember(others, known));
  for k = 1:numel(others)
    if ~plain_data(model.(others{k}))
      refuse(caller, given, others{k}, 'plain data (numbers, logicals, chars, and cells and structs of them)');
    end
  end
end

function refuse(caller, model, field, wanted)
  if isfield(model, field)
    given = value_text(model.(field));
  else
    given = 'no such field';
  end
  error('skm:model', '%s: the model''s %s must be %s; got %s', caller, field, wanted, given);
end

function text = value_text(v)
  % shown(v), and where a larger array holds a value that is not finite, the first.
  type = builtin('class', v);
  if ~plain_data(v)
    text = sprintf('a %s', type);
    return;
  end
  text = shown(v);
  if isnumeric(v) && numel(v) > 4 && ~all(isfinite(v(:)))
    [i, j] = find(~isfinite(v), 1);
    text = sprintf('%s holding %s at (%d, %d)', text, num2str(full(v(i, j))), i, j);
  end
end

function ok = char_row(v)
  ok = strcmp(builtin('class', v), 'char') && ndims(v) == 2 && size(v, 1) == 1;
end

function ok = one_of(v, words)
  ok = char_row(v) && any(strcmp(v, words));
end

function ok = is_cell(v, shape)
  ok = strcmp(builtin('class', v), 'cell') && isequal(size(v), shape);
end

function ok = real_doubles(v, shape)
  % A real full double array, of that size unless shape is [].
  ok = strcmp(builtin('class', v), 'double') && isreal(v) && ~issparse(v) && ndims(v) == 2 && ...
       (isempty(shape) || (size(v, 1) == shape(1) && size(v, 2) == shape(2)));
end

function ok = residuals(r, n_sv)
  % The largest residual before every selection and at the stop: a NaN ends a fit.
  ok = real_doubles(r, []) && iscolumn(r) && numel(r) > n_sv && all(r(1:end - 1) >= 0) && ...
       (r(end) >= 0 || isnan(r(end)));
end

function ok = curve(v, n_sv, columns)
  % A validation curve, or [] without one.  A fit that ends at a NaN residual may end
  % its curve with NaN, which a sub-model's column keeps to the end, and a sub-model
  % without held-out samples has a column of NaN: NaN only at the end of a column.
  if real_doubles(v, [0, 0])
    ok = true;
    return;
  end
  ok = real_doubles(v, []) && size(v, 2) == columns && size(v, 1) > n_sv;
  if ok
    nan = isnan(v);
    ok = all(v(~nan) >= 0) && all(all(nan(2:end, :) | ~nan(1:end - 1, :)));
  end
end

function ok = label_list(classes)
  if ~plain_data(classes)
    ok = false;
    return;
  end
  if ischar(classes) && ndims(classes) == 2 && ~isempty(classes)
    classes = cellstr(classes);
  elseif ~((isnumeric(classes) && isreal(classes) && ~issparse(classes) && ~any(isnan(classes(:)))) || ...
           (islogical(classes) && ~issparse(classes)) || ...
           (iscellstr(classes) && all(cellfun(@(c) size(c, 1) <= 1 && ndims(c) == 2, classes))))
    ok = false;
    return;
  end
  ok = isvector(classes) && numel(classes) >= 2 && numel(unique(classes)) == numel(classes);
end

function ok = support_rows(s, n_sv)
  ok = strcmp(builtin('class', s), 'double') && isreal(s) && ~issparse(s) && size(s, 2) == 1 && ...
       ndims(s) == 2 && all(s >= 1 & s <= n_sv & s == round(s)) && numel(unique(s)) == numel(s);
end

function ok = plain_data(v)
  % Numbers, logicals and chars, and cells and structs of them, to any depth.
  switch builtin('class', v)
    case {'double', 'single', 'logical', 'char', 'int8', 'uint8', 'int16', 'uint16', 'int32', ...
          'uint32', 'int64', 'uint64'}
      ok = true;
    case 'cell'
      ok = all(cellfun(@plain_data, v(:)));
    case 'struct'
      values = struct2cell(v);
      ok = all(cellfun(@plain_data, values(:)));
    otherwise
      ok = false;
  end
end
