function Z = kernel_samples(model, X)
% KERNEL_SAMPLES  Samples as the plug-ins take them: the features the model uses,
% standardised as its training set was, one sample per column.
  if model.standardize
    f = model.features;
    Z = bsxfun(@rdivide, bsxfun(@minus, X(:, f), model.mu(f)), model.sigma(f))';
  else
    Z = X';
  end
end
