function model = standardisation(model, X, on, caller)
% STANDARDISATION  Record in the model how its features enter the kernel.
%
%   With on, every feature is shifted by its training mean and scaled by its
%   training standard deviation, and features constant on the training set are left
%   out; without, X enters as it is.
  d = size(X, 2);
  model.standardize = on;
  if on
    model.mu = mean(X, 1);
    model.sigma = std(X, 0, 1);
    % An exact test: a constant column's computed deviation may be a rounding residue.
    model.features = max(X, [], 1) > min(X, [], 1);
    if ~any(model.features)
      error('skm:samples', '%s: every feature of X is constant over its %d samples', caller, size(X, 1));
    end
  else
    model.mu = zeros(1, d);
    model.sigma = ones(1, d);
    model.features = true(1, d);
  end
end
