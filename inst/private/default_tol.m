function tol = default_tol(T, task, caller, whose)
% DEFAULT_TOL  skm_fit's default Tol for training targets T (n x K): FIT_DEFAULTS'
% label_tol for class labels; for regression its target_tol_share of the largest
% standard deviation of T's columns, formed without underflow or overflow
% (moment_scale), so that targets of any magnitude give their own Tol.  Targets whose
% columns are all constant (judged by equality), or differ by so little that the
% share underflows, give none and raise skm:targets; whose names them in the message
% ('the targets', or those of a part).
  defaults = fit_defaults();
  if strcmp(task, 'classification')
    tol = defaults.label_tol;
    return;
  end
  if all(max(T, [], 1) == min(T, [], 1))
    error('skm:targets', '%s: %s are constant, so no Tol follows from them; give Tol', caller, whose);
  end
  scale = moment_scale(T);
  tol = max(defaults.target_tol_share * std(T ./ scale, 0, 1) .* scale);
  if ~(tol > 0)
    error('skm:targets', ['%s: %s differ so little that the default Tol, %g times their standard ' ...
                          'deviation, is below the smallest double; give Tol'], ...
          caller, whose, defaults.target_tol_share);
  end
end

