function Z = kernel_samples(model, X)
% KERNEL_SAMPLES  Samples as the plug-ins take them: the features the model uses,
% standardised as its training set was, one sample per column.
  if ~model.standardize
    Z = X';
    return;
  end
  f = find(model.features);
  mu = model.mu(f);
  sigma = model.sigma(f);
  Z = bsxfun(@rdivide, bsxfun(@minus, X(:, f), mu), sigma)';
  % A value and a mean near opposite ends of the double range differ by more than a
  % double holds: such differences are formed halved, exactly for values this large.
  if isempty(X)
    return;
  end
  top = max(X, [], 1);
  bottom = min(X, [], 1);
  for k = find(isinf(top(f) - mu) | isinf(mu - bottom(f)))
    x = X(:, f(k));
    over = isinf(x - mu(k));
    Z(k, over) = (x(over) / 2 - mu(k) / 2) / (sigma(k) / 2);
  end
end
