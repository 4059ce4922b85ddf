function gamma = default_gamma(Z, caller)
% DEFAULT_GAMMA  1/(p*v) for samples Z as the plug-ins take them (p x n): p features,
% v the variance of all their values taken together, formed without overflow or
% underflow (moment_scale).
  values = Z(:);
  if max(values) == min(values)
    error('skm:samples', '%s: all values of X are equal, so no Gamma follows from the data', caller);
  end
  scale = moment_scale(values);
  if scale == 1
    gamma = 1 / (size(Z, 1) * var(values, 1));
  else
    gamma = 1 / (size(Z, 1) * var(values / scale, 1)) / scale^2;
  end
  if ~(gamma > 0 && isfinite(gamma))
    error('skm:gamma', ['%s: the variance of the values of X, %g x 2^%d, is beyond the range of ' ...
                        'doubles, and so is the default Gamma, 1/(features x variance); give Gamma, ' ...
                        'or Standardize'], caller, var(values / scale, 1), 2 * log2(scale));
  end
end
