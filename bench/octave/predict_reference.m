% PREDICT_REFERENCE  Decision values of a kernel expansion in plain vectorised Octave.
%
%   f = predict_reference(Z, SV, gamma, alpha, bias)
%
%   f(i) = bias + sum_j alpha(j) * exp(-gamma * norm(Z(:, i) - SV(:, j))^2), the
%   squared distances from squared norms and one matrix product.
function f = predict_reference(Z, SV, gamma, alpha, bias)
  dist2 = (sum(Z .^ 2, 1)' + sum(SV .^ 2, 1)) - 2 * (Z' * SV);
  f = exp(-gamma * dist2) * alpha(:) + bias;
end
