% GREEDY_FIT_REFERENCE  The exhaustive greedy fit written in plain vectorised Octave.
%
%   [alpha, sv_index, n_sv, bias, trace] = greedy_fit_reference(X, y, gamma, cost, tol, max_sel)
%
%   The same model and selection rule as greedy_train, written as a user with BLAS
%   would: one kernel column per selection from squared norms and a matrix-vector
%   product, the inverse of the bordered system grown by a rank-one update, and all
%   residuals as one matrix-vector product over the cached columns.  It stops under
%   the same conditions as greedy_train, and also after max_sel selections.
%   trace(k + 1) is the largest absolute residual after k selections (k = 0 .. n_sv),
%   the value that the stopping rule compares with tol.
function [alpha, sv_index, n_sv, bias, trace] = greedy_fit_reference(X, y, gamma, cost, tol, max_sel)
  n = columns(X);
  y = y(:);
  max_sel = min([max_sel, n, 5999]);
  sq = sum(X .^ 2, 1)';
  diagonal = 0.5 / cost;

  cache = zeros(n, max_sel);       % column k: kernel of selection k against every sample
  sel = zeros(max_sel, 1);
  trace = zeros(max_sel + 1, 1);

  r = -y;
  [m, s] = max(abs(r));
  trace(1) = m;
  k = 0;
  while k < max_sel && m >= tol && ! any(sel(1:k) == s)
    col = exp(-gamma * ((sq + sq(s)) - 2 * (X' * X(:, s))));
    col(s) += diagonal;
    cache(:, k + 1) = col;
    delta = col(s);
    if k == 0
      H = [-delta, 1; 1, 0];         % inverse of [0 1'; 1 K + diagonal*I]
      coef = [y(s); 0];
    else
      a = [1; col(sel(1:k))];
      w = H * a;
      c = 1 / (delta - a' * w);
      % Whole-matrix arithmetic: assigning into an indexed block is far slower in Octave.
      H = [H + (c * w) * w', -c * w; -c * w', c];
      e = (w(2:end)' * y(sel(1:k)) - y(s)) * c;
      coef = [coef + e * w; -e];
    end
    k += 1;
    sel(k) = s;

    r = (coef(1) - y) + cache(:, 1:k) * coef(2:end);
    r(sel(1:k - 1)) = 0;           % earlier selections solve their own equations
    [m, s] = max(abs(r));
    trace(k + 1) = m;
  end

  n_sv = k;
  sv_index = sel(1:k);
  trace = trace(1:k + 1);
  if k == 0
    alpha = zeros(0, 1);
    bias = 0;
  else
    alpha = coef(2:end);
    bias = coef(1);
  end
end
