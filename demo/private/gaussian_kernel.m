function K = gaussian_kernel(A, B, gamma)
% GAUSSIAN_KERNEL  K(i, j) = exp(-gamma * norm(A(:, i) - B(:, j))^2).

  sq = sum(A .^ 2, 1)' + sum(B .^ 2, 1) - 2 * (A' * B);
  K = exp(-gamma * max(sq, 0));   % rounding can make a distance slightly negative
end
