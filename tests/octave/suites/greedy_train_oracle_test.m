% Test blocks: greedy_train against reference_greedy_fit, a plain vectorised Octave
% reference of the same selection rule that solves each bordered system afresh.

%!shared cases
%! randn ("state", 7); rand ("state", 7);
%! X = randn (4, 120);
%! y = sin (2 * X(1, :)') + X(2, :)' .* X(3, :)' + 0.1 * randn (120, 1);
%! x1 = 2 * randn (1, 80);
%! y1 = sign (x1') + 0.2 * randn (80, 1);
%! ## Twelve columns twice, with the same targets, and targets tied in halves.
%! Xd = randn (2, 30);
%! Xd = [Xd, Xd(:, 1:12)];
%! yd = round (2 * randn (30, 1)) / 2;
%! yd = [yd; yd(1:12)];
%! ## Targets 1 and 3: after the first selection every residual is 0 or exactly 2.
%! Xt = randn (3, 60);
%! yt = 1 + 2 * (rand (60, 1) > 0.5);
%! yn = y;
%! yn([5, 40]) = NaN;
%! ## label, X, y, gamma, cost, tol, the n_sv that the rules fix ([] if none)
%! cases = {"smooth targets, 4 features",         X,          y,             0.5, 10,  0.2,          [];
%!          "one feature, strong regularisation", x1,         y1,            2,   0.5, 0.1,          [];
%!          "tol 0: every sample, by count",      X(:,1:25),  y(1:25),       0.5, 10,  0,            25;
%!          "duplicate columns, tied targets",    Xd,         yd,            1,   5,   1e-3,         [];
%!          "tol equal to the second residual",   Xt,         yt,            0.7, 2,   2,            2;
%!          "tol just above it",                  Xt,         yt,            0.7, 2,   2 + eps(2),   1;
%!          "NaN targets inside",                 X,          yn,            0.5, 10,  0.2,          [];
%!          "NaN target of sample 1",             X,          [NaN;y(2:end)], 0.5, 10, 0.2,          0;
%!          "constant targets: search repeats",   X(:,1:10),  0.75*ones(10,1), 0.5, 10, 0,           1};

%!test
%! ## The same samples in the same order, and the same model up to rounding.
%! for c = 1:rows (cases)
%!   [label, X, y, gamma, cost, tol, n_fixed] = deal (cases{c, :});
%!   [alpha, sv_index, n_sv, bias] = greedy_train (X, y, [], gamma, cost, tol);
%!   [alpha_ref, sv_ref, n_ref, bias_ref] = reference_greedy_fit (X, y, gamma, cost, tol);
%!   assert (isequal (sv_index, sv_ref) && n_sv == n_ref, "%s: sv_index differs", label);
%!   scale = max (1, norm ([bias_ref; alpha_ref], Inf));
%!   assert (norm ([bias; alpha] - [bias_ref; alpha_ref], Inf) <= 1e-9 * scale, ...
%!           "%s: alpha or bias differs", label);
%!   assert (isempty (n_fixed) || n_sv == n_fixed, "%s: n_sv %d", label, n_sv);
%!   assert (! any (isnan (y(sv_index))), "%s: NaN target selected", label);
%! end

%!test
%! ## The cases reach the ties: of two equal columns with equal targets the lower one
%! ## comes first; targets 1 and 3 give the first 3, then the first 1.
%! [~, X, y, gamma, cost, tol] = deal (cases{4, 1:6});
%! [~, sv_index] = greedy_train (X, y, [], gamma, cost, tol);
%! [~, order] = ismember ([1:12; 31:42], sv_index);
%! assert (all (order(2, :) == 0 | (order(1, :) > 0 & order(2, :) > order(1, :))));
%! assert (any (order(2, :) > 0));
%! [~, X, y, gamma, cost, tol] = deal (cases{5, 1:6});
%! [~, sv_index] = greedy_train (X, y, [], gamma, cost, tol);
%! assert (sv_index, [find(y == 3, 1); find(y == 1, 1)]);

%!test
%! ## Weights (opts.weights): the same samples in the same order as the reference, whose
%! ## search weighs every residual by its sample's weight and whose diagonal holds
%! ## 0.5/(cost*w), and the same model up to rounding; weights of 1 are no weights.
%! for c = [1, 2, 4, 5]
%!   [label, X, y, gamma, cost, tol] = deal (cases{c, 1:6});
%!   n = columns (X);
%!   w = 0.5 + mod ((1:n)', 4) .^ 2 / 3;
%!   [alpha, sv_index, n_sv, bias] = greedy_train (X, y, [], gamma, cost, tol, struct ("weights", w));
%!   [alpha_ref, sv_ref, n_ref, bias_ref] = reference_greedy_fit (X, y, gamma, cost, tol, w);
%!   assert (isequal (sv_index, sv_ref) && n_sv == n_ref, "%s, weighted: sv_index differs", label);
%!   scale = max (1, norm ([bias_ref; alpha_ref], Inf));
%!   assert (norm ([bias; alpha] - [bias_ref; alpha_ref], Inf) <= 1e-9 * scale, "%s, weighted: alpha or bias differs", label);
%!   [a1, s1, ~, b1] = greedy_train (X, y, [], gamma, cost, tol, struct ("weights", ones (n, 1)));
%!   [a0, s0, ~, b0] = greedy_train (X, y, [], gamma, cost, tol);
%!   assert (isequal ({a1, s1, b1}, {a0, s0, b0}), "%s: weights of 1 changed the fit", label);
%! end
