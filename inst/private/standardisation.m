function model = standardisation(model, X, on, caller)
% STANDARDISATION  Record in the model how its features enter the kernel.
%
%   With on, every feature is shifted by its training mean and scaled by its
%   training standard deviation, and features constant on the training set are left
%   out; without, X enters as it is.  Features of values too large or too small for
%   their squares are scaled by a power of two first (moment_scale), so that only a
%   feature whose deviation itself is beyond the double range is refused.
  d = size(X, 2);
  model.standardize = on;
  if on
    model.mu = mean(X, 1);
    model.sigma = std(X, 0, 1);
    scale = moment_scale(X);
    far = scale ~= 1;
    if any(far)
      scaled = X(:, far) ./ scale(far);
      model.mu(far) = mean(scaled, 1) .* scale(far);
      model.sigma(far) = std(scaled, 0, 1) .* scale(far);
    end
    % An exact test: a constant column's computed deviation may be a rounding residue.
    model.features = max(X, [], 1) > min(X, [], 1);
    if ~any(model.features)
      error('skm:samples', '%s: every feature of X is constant over its %d samples', caller, size(X, 1));
    end
    beyond = find(model.features & ~(model.sigma > 0 & isfinite(model.sigma)), 1);
    if ~isempty(beyond)
      error('skm:samples', ['%s: the standard deviation of feature %d of X, %g x 2^%d, is beyond ' ...
                            'the range of doubles; scale that feature of X'], ...
            caller, beyond, std(X(:, beyond) / scale(beyond), 0, 1), log2(scale(beyond)));
    end
  else
    model.mu = zeros(1, d);
    model.sigma = ones(1, d);
    model.features = true(1, d);
  end
end
