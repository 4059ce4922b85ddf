function check_continued(earlier, model, n, sizes)
% CHECK_CONTINUED  Refuse, with skm:continue, a fit that is to go on from the model
% earlier on other data or with other settings, saying which differs.
%
%   check_continued(earlier, model, n, sizes)
%
%   model holds the new fit's settings, classes and data_digest as skm_fit keeps them, n
%   its samples; sizes the support vectors of earlier's fit, or of each of its
%   sub-models.  The fit goes on to the same or a smaller Tol and the same or a larger
%   MaxSV, every other setting as it was: then its model is the one that a fit made at
%   once gives, bit for bit.
  if earlier.n_train ~= n
    refuse('was fitted on %d samples; X has %d', earlier.n_train, n);
  end
  if ~strcmp(earlier.task, model.task) || (strcmp(model.task, 'classification') && ...
                                           ~isequal(earlier.classes, model.classes))
    refuse('was fitted to other %s than y holds', what_targets(earlier.task));
  end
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
