function model = check_model(model, caller)
% CHECK_MODEL  Refuse anything but a model of this toolbox's major version.
%
%   Models keep the fields of their major version; a later minor version only adds
%   fields, so every model of the same major version is read as it is.
  if ~isstruct(model) || ~isscalar(model) || ~isfield(model, 'version') || ~ischar(model.version)
    error('skm:model', '%s: expected a model from skm_fit, got %s', caller, shown(model));
  end
  have = sscanf(model.version, '%d.');
  mine = sscanf(skm_version(), '%d.');
  if isempty(have) || have(1) ~= mine(1)
    error('skm:modelVersion', ['%s: the model was fitted by version %s of the toolbox; this is ' ...
                               'version %s, which reads models of version %d.x only: fit it again'], ...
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
end
