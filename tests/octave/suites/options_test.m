% Test blocks for the options struct, the info result and many outputs in GNU Octave.

%!shared X, y, Y, Xv, Yv, Z
%! randn ("state", 5);
%! X = randn (3, 700);
%! y = sin (2 * X(1, :)') + X(2, :)' .* X(3, :)';
%! Y = [y, cos(X(3, :)'), -y];
%! Xv = randn (3, 90);
%! yv = sin (2 * Xv(1, :)') + Xv(2, :)' .* Xv(3, :)';
%! Yv = [yv, cos(Xv(3, :)'), -yv];
%! Z = randn (3, 123);

%!test
%! ## Threads: the same bits for 1, 2, 3, 7 and more threads than cores, for every command.
%! opts = @(t) struct ("threads", t);
%! [a1, s1, ~, b1] = greedy_train (X, Y, [], 0.7, 10, 0.05, opts (1));
%! clear sampled_train
%! [c1, r1, ~, d1] = sampled_train (X, Y, [], 0.7, 10, 0.05, opts (1));
%! f1 = kernel_predict (Z, X(:, s1), [], [], 0.7, a1, b1, opts (1));
%! for t = [2, 3, 7, 2 * nproc + 1]
%!   [a, s, ~, b] = greedy_train (X, Y, [], 0.7, 10, 0.05, opts (t));
%!   assert (isequal (a, a1) && isequal (s, s1) && isequal (b, b1), "greedy_train, %d threads", t);
%!   clear sampled_train
%!   [c, r, ~, d] = sampled_train (X, Y, [], 0.7, 10, 0.05, opts (t));
%!   assert (isequal (c, c1) && isequal (r, r1) && isequal (d, d1), "sampled_train, %d threads", t);
%!   assert (isequal (kernel_predict (Z, X(:, s1), [], [], 0.7, a1, b1, opts (t)), f1), "kernel_predict, %d threads", t);
%! end

%!test
%! ## The same on samples of images' width, where the work is cut into blocks of
%! ## selections and of samples that must start on whole groups of their layout.
%! rand ("state", 6);
%! W = rand (784, 600);
%! T = 2 * (W(1:3, :)' > 0.5) - 1;
%! Wz = rand (784, 37);
%! [a1, s1, ~, b1] = greedy_train (W, T, [], 1/78, 10, 0, struct ("max_sv", 90));
%! clear sampled_train
%! [c1, r1, ~, d1] = sampled_train (W, T, [], 1/78, 10, 0, struct ("max_sv", 90));
%! f1 = kernel_predict (Wz, W(:, r1), [], [], 1/78, c1, d1, struct ());
%! for t = [1, 2, 3, 7, 2 * nproc + 1]
%!   opts = struct ("threads", t, "max_sv", 90);
%!   [a, s, ~, b] = greedy_train (W, T, [], 1/78, 10, 0, opts);
%!   assert (isequal (a, a1) && isequal (s, s1) && isequal (b, b1), "greedy_train, %d threads", t);
%!   clear sampled_train
%!   [c, r, ~, d] = sampled_train (W, T, [], 1/78, 10, 0, opts);
%!   assert (isequal (c, c1) && isequal (r, r1) && isequal (d, d1), "sampled_train, %d threads", t);
%!   assert (isequal (kernel_predict (Wz, W(:, r1), [], [], 1/78, c1, d1, struct ("threads", t)), f1), ...
%!           "kernel_predict, %d threads", t);
%! end

%!test
%! ## Many outputs share one basis; every output solves the bordered system of that basis
%! ## (a dense solve), and kernel_predict evaluates them all at once.
%! for train = {@greedy_train, @sampled_train}
%!   [alpha, sv_index, n_sv, bias] = train{1} (X, Y, [], 0.7, 10, 0.05, struct ());
%!   assert (size (alpha), [n_sv, 3]);
%!   assert (size (bias), [1, 3]);
%!   S = X(:, sv_index);
%!   K = exp (-0.7 * max (0, sumsq (S, 1)' + sumsq (S, 1) - 2 * (S' * S)));
%!   A = [0, ones(1, n_sv); ones(n_sv, 1), K + 0.05 * eye(n_sv)];
%!   assert ([bias; alpha], A \ [zeros(1, 3); Y(sv_index, :)], 1e-9 * max (1, norm ([bias; alpha], Inf)));
%!   f = kernel_predict (Z, S, [], [], 0.7, alpha, bias, struct ());
%!   for k = 1:3
%!     assert (isequal (f(:, k), kernel_predict (Z, S, [], [], 0.7, alpha(:, k), bias(k))));
%!   end
%! end

%!test
%! ## Outputs that are copies of one target give that target's one-output fit, bit for bit.
%! [a1, s1, ~, b1] = greedy_train (X, y, [], 0.7, 10, 0.05);
%! [a3, s3, ~, b3] = greedy_train (X, [y, y, y], [], 0.7, 10, 0.05, struct ());
%! assert (isequal (s3, s1) && isequal (a3, [a1, a1, a1]) && isequal (b3, [b1, b1, b1]));
%! clear sampled_train
%! [c1, r1, ~, d1] = sampled_train (X, y, [], 0.7, 10, 0.05);
%! clear sampled_train
%! [c2, r2, ~, d2] = sampled_train (X, [y, y], [], 0.7, 10, 0.05, struct ());
%! assert (isequal (r2, r1) && isequal (c2, [c1, c1]) && isequal (d2, [d1, d1]));

%!test
%! ## The validation curve: row k + 1 is the error on {Xv, Yv} of the model that a refit
%! ## with max_sv = k returns, as kernel_predict evaluates it, to the last bit.
%! ## By name: a handle would keep sampled_train loaded through the clear.
%! for train = {"greedy_train", "sampled_train"}
%!   clear sampled_train
%!   [~, ~, n_sv, ~, info] = feval (train{1}, X, Y, [], 0.7, 10, 0.05, struct ("validation", {{Xv, Yv}}));
%!   assert (size (info.validation_mse), [n_sv + 1, 3]);
%!   assert (info.validation_mse(1, :), mean (Yv .^ 2));
%!   for k = [1, 7, n_sv]
%!     clear sampled_train
%!     [alpha, sv_index, ~, bias] = feval (train{1}, X, Y, [], 0.7, 10, 0.05, struct ("max_sv", k));
%!     f = kernel_predict (Xv, X(:, sv_index), [], [], 0.7, alpha, bias, struct ());
%!     assert (isequal (info.validation_mse(k + 1, :), mean ((f - Yv) .^ 2)), "%s, %d selections", train{1}, k);
%!     [~, cls] = max (f, [], 2);
%!     [~, truth] = max (Yv, [], 2);
%!     assert (info.validation_accuracy(k + 1), mean (cls == truth));
%!   end
%! end

%!test
%! ## max_sv, and why selection stopped.
%! [~, ~, n_sv, ~, info] = greedy_train (X, y, [], 0.7, 10, 0.05, struct ("max_sv", 12));
%! assert (n_sv, 12);
%! assert (info.stop, "max_sv");
%! assert (numel (info.max_residual), 13);
%! assert (all (info.max_residual >= 0.05));
%! [~, ~, n_sv, ~, info] = greedy_train (X, y, [], 0.7, 10, 0.05);
%! assert (info.stop, "tol");
%! assert (info.max_residual(end) < 0.05 && info.max_residual(end - 1) >= 0.05);
%! [~, ~, n_sv, ~, info] = greedy_train (X(:, 1:20), y(1:20), [], 0.7, 10, 0);
%! assert (n_sv, 20);
%! assert (info.stop, "all selected");
%! [~, ~, n_sv, ~, info] = greedy_train (X, zeros (700, 1), [], 0.7, 10, 0);
%! assert (n_sv, 1);
%! assert (info.stop, "repeat");
%! assert (info.seconds >= 0);

%!test
%! ## A seed gives the same model every time and leaves the plug-in's generator alone.
%! clear sampled_train
%! first = sampled_train (X, y, [], 0.7, 10, 0.05);
%! second = sampled_train (X, y, [], 0.7, 10, 0.05);
%! clear sampled_train
%! seeded = sampled_train (X, y, [], 0.7, 10, 0.05, struct ("seed", 12345));
%! assert (isequal (sampled_train (X, y, [], 0.7, 10, 0.05, struct ("seed", 12345)), seeded));
%! assert (isequal (sampled_train (X, y, [], 0.7, 10, 0.05), first));
%! assert (isequal (sampled_train (X, y, [], 0.7, 10, 0.05, struct ("seed", 1)), first));
%! assert (isequal (sampled_train (X, y, [], 0.7, 10, 0.05), second));

%!test
%! ## Progress lines only when asked for.
%! text = evalc ("greedy_train (X, y, [], 0.7, 10, 0.05, struct ('verbose', true));");
%! assert (! isempty (regexp (text, "greedy_train: \\d+/\\d+ selected \\(all samples\\), residual [^ ]+ \\(tol 0.05\\), .*stopped: tol", "once")));
%! assert (isempty (evalc ("greedy_train (X, y, [], 0.7, 10, 0.05, struct ('verbose', false));")));

%!test
%! ## Surplus targets: the first n are used, with a warning that can be turned off.
%! lastwarn ("");
%! a = greedy_train (X(:, 1:100), y, [], 0.7, 10, 0.05);
%! [msg, id] = lastwarn ();
%! assert (id, "greedy_train:targetCount");
%! assert (! isempty (strfind (msg, "700 elements for the 100 columns of X")));
%! assert (isequal (a, greedy_train (X(:, 1:100), y(1:100), [], 0.7, 10, 0.05)));
%! warning ("off", "greedy_train:targetCount", "local");
%! lastwarn ("");
%! greedy_train (X(:, 1:100), y, [], 0.7, 10, 0.05);
%! assert (lastwarn (), "");

%!test
%! ## Arrays of more than two dimensions are refused wherever they stand, named by their
%! ## true size; read as matrices they would be 80 samples, 20 new samples, two outputs
%! ## or a 1x2 gamma.
%! x = X(:, 1:40);
%! t = y(1:40);
%! sv = X(:, 1:5);
%! w = ones (5, 1);
%! opt = @(name, value) struct (name, {value});
%! cases = {
%!   @() greedy_train (randn (3, 40, 2), randn (80, 1), [], 1, 1, 0.1), "greedy_train:samples", "a 3x40x2 double array"
%!   @() sampled_train (x, randn (40, 1, 2), [], 1, 1, 0.1, struct ()), "sampled_train:targets", "a 40x1x2 double array"
%!   @() greedy_train (x, t, [], ones (1, 1, 2), 1, 0.1), "greedy_train:gamma", "a 1x1x2 double array"
%!   @() sampled_train (x, t, [], 1, 1, 0.1, opt ("threads", ones (1, 1, 2))), "sampled_train:threads", "a 1x1x2 double array"
%!   @() greedy_train (x, t, [], 1, 1, 0.1, opt ("score", repmat ("mse", [1, 1, 2]))), "greedy_train:score", "a 1x3x2 char array"
%!   @() greedy_train (x, t, [], 1, 1, 0.1, opt ("validation", cell (1, 1, 2))), "greedy_train:validation", "a 1x1x2 cell array"
%!   @() greedy_train (x, t, [], 1, 1, 0.1, opt ("validation", {randn(3, 5, 2), randn(10, 1)})), "greedy_train:validation", "a 3x5x2 double array"
%!   @() sampled_train (x, t, [], 1, 1, 0.1, opt ("batch", repmat (struct ("tol", 0.1), [1, 1, 2]))), "sampled_train:batch", "a 1x1x2 struct"
%!   @() greedy_train (x, t, [], 1, 1, 0.1, opt ("batch", struct ("samples", ones (1, 2, 2)))), "greedy_train:batch", "a 1x2x2 double array"
%!   @() kernel_predict (randn (3, 10, 2), sv, [], [], 1, w, 0), "kernel_predict:samples", "a 3x10x2 double array"
%!   @() kernel_predict (Z, sv, [], [], 1, ones (5, 1, 2), [0, 0], struct ()), "kernel_predict:alpha", "a 5x1x2 double array"
%!   @() kernel_predict (Z, sv, [], [], 1, ones (5, 2), zeros (1, 1, 2), struct ()), "kernel_predict:bias", "a 1x1x2 double array"
%! };
%! for k = 1:rows (cases)
%!   try
%!     cases{k, 1} ();
%!     error ("test:noError", "no error from %s", func2str (cases{k, 1}));
%!   catch err
%!     assert (err.identifier, cases{k, 2});
%!     assert (! isempty (strfind (err.message, ["got " cases{k, 3}])), err.message);
%!   end
%! end
%! ## Trailing dimensions of 1 are none: the host drops them.
%! assert (isequal (greedy_train (reshape (x, [3, 40, 1]), t, [], 1, 1, 0.1), greedy_train (x, t, [], 1, 1, 0.1)));

%!test
%! ## confirm_tol: a class of 8 samples among 20000, which the candidates rarely hold.
%! ## Unconfirmed, the sampled fit stops by tol at a constant model that misclassifies
%! ## that class; confirmed, it stops only once the residual of every sample (a plain
%! ## prediction here) is below tol, the last max_residual is that residual, and a stop
%! ## that the candidates confirm anyway is the unconfirmed fit, bit for bit.  In a
%! ## batch each fit is its single call with the option; greedy_train has no such option.
%! t = (1:20000)';
%! W = [sin(t), cos(3 * t)]';
%! y = -ones (20000, 1);
%! rare = mod (t, 2500) == 0;
%! y(rare) = 1;
%! W(:, rare) += 3;
%! seeded = struct ("seed", 1);
%! [a, s, n, b, info] = sampled_train (W, y, [], 0.5, 10, 0.5, seeded);
%! f = kernel_predict (W, W(:, s), [], [], 0.5, a, b);
%! assert (info.stop, "tol");
%! assert (max (abs (f - y)) >= 0.5);
%! assert (mean (f(rare) < 0) > 0.5);
%! confirmed = setfield (seeded, "confirm_tol", true);
%! [a, s, n, b, info] = sampled_train (W, y, [], 0.5, 10, 0.5, confirmed);
%! f = kernel_predict (W, W(:, s), [], [], 0.5, a, b);
%! assert (info.stop, "tol");
%! assert (n > 1 && all (f(rare) > 0));
%! unselected = true (20000, 1);
%! unselected(s) = false;
%! assert (info.max_residual(end), max (abs (f(unselected) - y(unselected))), 1e-12);
%! assert (info.max_residual(end) < 0.5);
%! easy = sin (W(1, :))';
%! [a1, s1, ~, b1, i1] = sampled_train (W, easy, [], 0.5, 10, 0.3, seeded);
%! [a2, s2, ~, b2, i2] = sampled_train (W, easy, [], 0.5, 10, 0.3, setfield (confirmed, "confirm_tol", 1));
%! g = kernel_predict (W, W(:, s1), [], [], 0.5, a1, b1);
%! if (max (abs (g - easy)) < 0.3)
%!   assert ({a2, s2, b2}, {a1, s1, b1});
%! end
%! fits = sampled_train (W, y, [], 0.5, 10, 0.5, setfield (confirmed, "batch", struct ("samples", {[], 1:5000}, "seed", 2)));
%! for k = 1:2
%!   part = {1:20000, 1:5000}{k};
%!   [a, s, ~, b] = sampled_train (W(:, part), y(part), [], 0.5, 10, 0.5, struct ("seed", 2, "confirm_tol", true));
%!   assert ({fits(k).alpha, fits(k).sv_index, fits(k).bias}, {a, s, b});
%! end
%! fail ("sampled_train (W, y, [], 0.5, 10, 0.5, struct ('confirm_tol', NaN))", "OPTS.confirm_tol must be true or false; got NaN");
%! fail ("greedy_train (W, y, [], 0.5, 10, 0.5, struct ('confirm_tol', true))", "Unknown option 'confirm_tol'");

%!test
%! ## opts.regrow: a fit that regrows the first selections of another goes on as that
%! ## fit did, bit for bit; sampled_train's own generator first takes the draws of the
%! ## regrown selections, so after a fresh load it repeats the first call after one.
%! ## (By name: a function handle would keep the plug-in loaded through the clear.)
%! for train = {"greedy_train", "sampled_train"}
%!   clear sampled_train
%!   [alpha, sv_index, n_sv, bias, info] = feval (train{1}, X, Y, [], 0.7, 10, 0.05, struct ());
%!   for first = [1, 40, n_sv]
%!     clear sampled_train
%!     [a, s, k, b, i] = feval (train{1}, X, Y, [], 0.7, 10, 0.05, struct ("regrow", sv_index(1:first)));
%!     assert (isequal ({a, s, k, b}, {alpha, sv_index, n_sv, bias}), "%s from %d", train{1}, first);
%!     assert (all (isnan (i.max_residual(1:first))) && isequal (i.max_residual(first + 1:end), info.max_residual(first + 1:end)));
%!   end
%! end
