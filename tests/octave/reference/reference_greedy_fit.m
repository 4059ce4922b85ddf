% REFERENCE_GREEDY_FIT  The exhaustive greedy fit in plain vectorised Octave, for tests.
%
%   [alpha, sv_index, n_sv, bias] = reference_greedy_fit (X, y, gamma, cost, tol, w)
%
%   Starts from the residuals -y and repeats: take the first sample s of largest
%   absolute residual m, each residual times its sample's weight w (default all 1);
%   stop unless m >= tol, fewer than min (n, 5999) samples are selected and s is not
%   selected yet; cache s's kernel column with 0.5/(cost*w(s)) added in s's own row;
%   solve the bordered system of the selection afresh with a dense solve; recompute
%   every residual from the cache, the bias first and then the weights in order of
%   selection; set the residuals of the earlier selections to 0.
function [alpha, sv_index, n_sv, bias] = reference_greedy_fit (X, y, gamma, cost, tol, w)
  n = columns (X);
  y = y(1:n)(:);
  if (nargin < 6)
    w = ones (n, 1);
  end
  diagonal = 0.5 ./ (cost * w(:));
  sq = sum (X .* X, 1)';
  cache = zeros (n, 0);
  sel = zeros (0, 1);
  coef = 0;
  r = -y;
  if n > 0
    [m, s] = reference_largest_abs (r .* w(:));
    while numel (sel) < min (n, 5999) && m >= tol && ! any (sel == s)
      column = reference_kernel (X, sq, 1:n, s, gamma);
      column(s) = diagonal(s) + column(s);
      cache(:, end + 1) = column;
      sel(end + 1, 1) = s;
      k = numel (sel);
      coef = [0, ones(1, k); ones(k, 1), cache(sel, :)] \ [0; y(sel)];
      r = coef(1) - y;
      for j = 1:k
        r = r + cache(:, j) * coef(j + 1);
      end
      r(sel(1:k - 1)) = 0;
      [m, s] = reference_largest_abs (r .* w(:));
    end
  end
  n_sv = numel (sel);
  sv_index = sel;
  alpha = coef(2:end)(:);
  bias = coef(1);
end
