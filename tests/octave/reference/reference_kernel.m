% REFERENCE_KERNEL  Gaussian kernel values between training columns, from squared norms.
%
%   K = reference_kernel (X, sq, rows, cols, gamma)
%
%   K(i, l) = exp (-(((sq(a) + sq(b)) - (d + d)) * gamma)) with a = rows(i), b = cols(l)
%   and d the inner product of columns a and b; sq holds sum (X .* X, 1)', so that a
%   column against itself gives exactly 1.  Each column of K is one element-wise product
%   and one column sum, never a matrix product, so equal columns of X give equal values.
function K = reference_kernel (X, sq, rows, cols, gamma)
  K = zeros (numel (rows), numel (cols));
  for l = 1:numel (cols)
    b = cols(l);
    d = sum (X(:, rows) .* X(:, b), 1)';
    K(:, l) = exp (-(((sq(rows) + sq(b)) - (d + d)) * gamma));
  end
end
