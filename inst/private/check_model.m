function model = check_model(model, caller)
% CHECK_MODEL  Refuse anything but a model of this toolbox's major version or an
% earlier one.
%
%   Models keep the fields of their major version; a later minor version only adds
%   fields, so every model of the same major version is read as it is.  Version 2
%   added models of one basis per class or per pair of classes, whose alpha columns
%   a reader of version 1 would take for outputs of one shared basis: so they carry
%   a new major version, and models of version 1 (one shared basis, no strategy
%   field) are read as they are.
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
  [n_sv, n_outputs] = size(model.alpha);
  if size(model.sv, 1) ~= n_sv || ~isequal(size(model.bias), [1, n_outputs]) || ...
     size(model.sv, 2) ~= model.n_features
    error('skm:model', '%s: the model is inconsistent: sv %s, alpha %s, bias %s, n_features %d', ...
          caller, mat2str(size(model.sv)), mat2str(size(model.alpha)), mat2str(size(model.bias)), ...
          model.n_features);
  end
  % Models of version 1 have one shared basis and no strategy field.
  if ~isfield(model, 'strategy')
    model.strategy = 'shared';
  end
  n_classes = class_count(model.classes);
  switch model.strategy
    case 'shared'
      return;
    case 'one-vs-rest'
      expected = n_classes;
      pairs_fit = true;
    case 'one-vs-one'
      expected = n_classes * (n_classes - 1) / 2;
      pairs_fit = isfield(model, 'pairs') && isequal(model.pairs, nchoosek(1:n_classes, 2));
    otherwise
      error('skm:model', '%s: the model''s strategy %s is none of shared, one-vs-rest, one-vs-one', ...
            caller, shown(model.strategy));
  end
  if n_outputs ~= expected || ~isfield(model, 'sub_sv') || numel(model.sub_sv) ~= expected || ~pairs_fit
    error('skm:model', ['%s: a %s model of %d classes needs %d outputs and sub_sv lists' ...
                        ', and for one-vs-one the pairs [1 2; 1 3; ...]; this one has %d outputs'], ...
          caller, model.strategy, n_classes, expected, n_outputs);
  end
end
