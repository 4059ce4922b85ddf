% Test blocks: sampled_train against reference_sampled_fit, a plain Octave reference
% of its generator, its draws, its sorted list of unselected samples and its model.

%!shared cases
%! randn ("state", 11); rand ("state", 11);
%! X = randn (3, 400);
%! y = sin (2 * X(1, :)') + X(2, :)' .* X(3, :)' + 0.1 * randn (400, 1);
%! ## Thirty columns twice, with the same targets, and targets tied in halves.
%! Xd = randn (2, 30);
%! yd = round (2 * randn (30, 1)) / 2;
%! ## Targets 1 and 3: the first largest residual is 3, the next one exactly 2.
%! Xt = randn (3, 300);
%! yt = 1 + 2 * (rand (300, 1) > 0.5);
%! ## The first output after loading, 41, puts slot 0 at position floor (41 * 400 / 32768).
%! y_slot0 = y;
%! y_slot0(floor (41 * 400 / 32768) + 1) = NaN;
%! y_inside = y;
%! y_inside([7, 150, 333]) = NaN;
%! ## Images' width: the candidates' kernel values come in blocks of selections that
%! ## must start on whole groups of the samples' layout.
%! Xw = rand (784, 120);
%! yw = sign (Xw(1, :)' - 0.5);
%! ## label, X, y, gamma, cost, tol, the n_sv of a first call that the rules fix ([] if none)
%! cases = {"smooth targets, 3 features",       X,          y,        0.5, 10,  0.4,        [];
%!          "tol 0: every sample, draws repeat", X(:,1:40),  y(1:40),  0.5, 10,  0,          40;
%!          "duplicate columns, tied targets",  [Xd,Xd],    [yd;yd],  1,   5,   0.15,       [];
%!          "tol equal to the second residual", Xt,         yt,       0.7, 2,   2,          2;
%!          "tol just above it",                Xt,         yt,       0.7, 2,   2 + eps(2), 1;
%!          "tol equal to the first residual",  Xt,         yt,       0.7, 2,   3,          1;
%!          "tol just above that",              Xt,         yt,       0.7, 2,   3 + eps(3), 0;
%!          "NaN target in slot 0",             X,          y_slot0,  0.5, 10,  0.4,        0;
%!          "NaN targets elsewhere",            X,          y_inside, 0.5, 10,  0.4,        [];
%!          "784 features, every sample",       Xw,         yw,       1/78, 10, 0,          120;
%!          "one sample",                       2,          -2,       1,   1,   1,          1;
%!          "no samples",                       zeros(3,0), [],       1,   1,   0.1,        0};

%!test
%! ## The reference's generator gives the outputs stated for a fresh load, and a call
%! ## takes 149 of them per selection and one draw more.
%! [~, X, y, gamma, cost, tol] = deal (cases{1, 1:6});
%! [~, ~, n_sv, ~, ~, outputs] = reference_sampled_fit (X, y, gamma, cost, tol, 1);
%! assert (outputs(1:3), [41; 18467; 6334]);
%! assert (numel (outputs), 149 * (n_sv + 1));

%!test
%! ## After a fresh load and again on the next call, whose draws follow those of the
%! ## first: the same samples in the same order, and the same model up to rounding.
%! for c = 1:rows (cases)
%!   [label, X, y, gamma, cost, tol, n_fixed] = deal (cases{c, :});
%!   clear sampled_train
%!   state = 1;
%!   for call = 1:2
%!     [alpha, sv_index, n_sv, bias] = sampled_train (X, y, [], gamma, cost, tol);
%!     [alpha_ref, sv_ref, n_ref, bias_ref, state] = ...
%!         reference_sampled_fit (X, y, gamma, cost, tol, state);
%!     assert (isequal (sv_index, sv_ref) && n_sv == n_ref, "%s, call %d: sv_index differs", ...
%!             label, call);
%!     scale = max (1, norm ([bias_ref; alpha_ref], Inf));
%!     assert (norm ([bias; alpha] - [bias_ref; alpha_ref], Inf) <= 1e-9 * scale, ...
%!             "%s, call %d: alpha or bias differs", label, call);
%!     assert (call == 2 || isempty (n_fixed) || n_sv == n_fixed, "%s: n_sv %d", label, n_sv);
%!     assert (! any (isnan (y(sv_index))), "%s, call %d: NaN target selected", label, call);
%!   end
%! end

%!test
%! ## A call on no samples still takes its one draw: the next call's draws follow it.
%! clear sampled_train
%! sampled_train (zeros (3, 0), [], [], 1, 1, 0.1);
%! [~, ~, ~, ~, state] = reference_sampled_fit (zeros (3, 0), [], 1, 1, 0.1, 1);
%! [~, X, y, gamma, cost, tol] = deal (cases{2, 1:6});
%! [~, sv_index] = sampled_train (X, y, [], gamma, cost, tol);
%! [~, sv_ref] = reference_sampled_fit (X, y, gamma, cost, tol, state);
%! assert (sv_index, sv_ref);

%!test
%! ## Beyond 32768 unselected samples a slot takes two generator outputs, which reach
%! ## every position: the same draws as the reference, two outputs per slot.
%! x = linspace (-3, 3, 40000);
%! y = sin (3 * x)';
%! clear sampled_train
%! [alpha, sv_index, n_sv, bias] = sampled_train (x, y, [], 20, 10, 0.05);
%! [alpha_ref, sv_ref, n_ref, bias_ref, ~, outputs] = reference_sampled_fit (x, y, 20, 10, 0.05, 1);
%! assert (n_sv > 3);
%! assert (isequal (sv_index, sv_ref) && n_sv == n_ref);
%! assert (numel (outputs), 2 * 149 * (n_sv + 1));
%! assert ([bias; alpha], [bias_ref; alpha_ref], 1e-9 * max (1, norm ([bias_ref; alpha_ref], Inf)));

%!test
%! ## 100000 samples whose positions that one 15-bit output reaches all have target 0:
%! ## the others are drawn too, so there is something to select.
%! n = 100000;
%! y = ones (n, 1);
%! y(floor ((0:32767) * n / 32768) + 1) = 0;
%! clear sampled_train
%! [~, sv_index, n_sv] = sampled_train (linspace (0, 1, n), y, [], 1, 1, 0.5, struct ("max_sv", 3));
%! assert (n_sv, 3);
%! assert (y(sv_index(1)), 1);

%!test
%! ## Weights (opts.weights): the same draws, samples and model as the reference, whose
%! ## candidates' residuals are weighed by their samples' weights and whose diagonal
%! ## holds 0.5/(cost*w); weights of 1 are no weights.
%! for c = [1, 3, 4, 10]
%!   [label, X, y, gamma, cost, tol] = deal (cases{c, 1:6});
%!   n = columns (X);
%!   w = 0.5 + mod ((1:n)', 4) .^ 2 / 3;
%!   [alpha, sv_index, n_sv, bias] = sampled_train (X, y, [], gamma, cost, tol, struct ("weights", w, "seed", 1));
%!   [alpha_ref, sv_ref, n_ref, bias_ref] = reference_sampled_fit (X, y, gamma, cost, tol, 1, w);
%!   assert (isequal (sv_index, sv_ref) && n_sv == n_ref, "%s, weighted: sv_index differs", label);
%!   scale = max (1, norm ([bias_ref; alpha_ref], Inf));
%!   assert (norm ([bias; alpha] - [bias_ref; alpha_ref], Inf) <= 1e-9 * scale, "%s, weighted: alpha or bias differs", label);
%!   [a1, s1, ~, b1] = sampled_train (X, y, [], gamma, cost, tol, struct ("weights", ones (n, 1), "seed", 1));
%!   [a0, s0, ~, b0] = sampled_train (X, y, [], gamma, cost, tol, struct ("seed", 1));
%!   assert (isequal ({a1, s1, b1}, {a0, s0, b0}), "%s: weights of 1 changed the fit", label);
%! end
