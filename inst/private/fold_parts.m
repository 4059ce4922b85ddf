function fold = fold_parts(folds, code, seed, caller)
% FOLD_PARTS  The part of every sample for cross-validation: Folds checked and dealt.
%
%   fold = fold_parts(folds, code, seed, caller)
%
%   code is n x 1, every sample's class position (all ones for regression).  folds is
%   a count k from 2 to n, or n part numbers of the user's own.  A count deals the
%   samples in an order fixed by the seed (SEEDED_ORDER), grouped by class (a stable
%   sort), to the parts in turn, so that every class spreads as evenly as it can; the
%   host's generators are neither used nor moved.  Part numbers are taken as they
%   are, once every training part (all samples but one part's) holds every class.
  n = numel(code);
  [value, numeric] = setting_value(folds);
  if isscalar(folds)
    if ~whole_scalar(value, 2) || value > n
      error('skm:folds', '%s: Folds must be a whole number from 2 to the %d samples, got %s', ...
            caller, n, shown(folds));
    end
    if any(accumarray(code, 1) < 2)
      error('skm:folds', ['%s: a class has a single sample; every class needs 2 or more to be in every ' ...
                          'training part'], caller);
    end
    order = seeded_order(n, seed);
    [~, by_class] = sort(code(order));
    fold = zeros(n, 1);
    fold(order(by_class)) = mod(0:n - 1, value) + 1;
    return;
  end
  if ~(numeric && numel(value) == n && all(isfinite(value(:))) && all(value(:) == round(value(:))))
    error('skm:folds', '%s: Folds as part numbers must be %d whole numbers, one per sample, got %s', ...
          caller, n, shown(folds));
  end
  fold = value(:);
  parts = unique(fold);
  if numel(parts) < 2
    error('skm:folds', '%s: Folds names a single part (%g); cross-validation needs 2 or more', caller, parts);
  end
  n_classes = max(code);
  for p = parts'
    if any(accumarray(code(fold ~= p), 1, [n_classes, 1]) == 0)
      error('skm:folds', ['%s: the training samples of part %g (all but that part) lack a class; every ' ...
                          'training part must hold every class'], caller, p);
    end
  end
end
