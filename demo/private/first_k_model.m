function model = first_k_model(model, k, targets)
% FIRST_K_MODEL  The model of the first k support vectors, solved densely.
%
%   model = first_k_model(model, k, targets)
%
%   targets holds the +1/-1 outputs of the support vectors, one row each, in the
%   model's order.  The trainers' model of size k solves the bordered system
%   [0 1'; 1 K + 0.5/cost*I] [bias; alpha] = [0; Y] on its first k selections.  This
%   solves it afresh from the support vectors alone, the bias eliminated:
%   A = K + 0.5/cost*I is positive definite, so with A u = 1 and A V = Y,
%   bias = (1'V) / (1'u) and alpha = V - u*bias.  It agrees with a fit with MaxSV = k
%   up to rounding.
  Z = model.sv(1:k, model.features);
  if model.standardize
    Z = bsxfun(@rdivide, bsxfun(@minus, Z, model.mu(model.features)), model.sigma(model.features));
  end
  R = chol(gaussian_kernel(Z', Z', model.gamma) + 0.5 / model.cost * eye(k));
  u = R \ (R' \ ones(k, 1));
  V = R \ (R' \ targets(1:k, :));
  bias = sum(V, 1) / sum(u);
  model.sv = model.sv(1:k, :);
  model.sv_index = model.sv_index(1:k);
  model.alpha = V - u * bias;
  model.bias = bias;
end
