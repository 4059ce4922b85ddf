function gamma = default_gamma(Z, caller)
% DEFAULT_GAMMA  1/(p*v) for samples Z as the plug-ins take them (p x n): p features,
% v the variance of all their values taken together.
  spread = var(Z(:), 1);
  if ~(spread > 0)
    error('skm:samples', '%s: all values of X are equal, so no Gamma follows from the data', caller);
  end
  gamma = 1 / (size(Z, 1) * spread);
end
