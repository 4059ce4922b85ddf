% Test blocks for greedy_train and sampled_train in GNU Octave.

%!shared f
%! f = read_cross_host ();

%!test
%! ## The same bits as through our own host; sampled_train on its first call after loading.
%! clear sampled_train
%! for c = {{@greedy_train, f.greedy}, {@sampled_train, f.sampled}}
%!   [train, want] = deal (c{1}{:});
%!   [alpha, sv_index, n_sv, bias] = train (f.X, f.y, [], f.gamma, f.cost, f.tol);
%!   assert (isequal (alpha, want.alpha) && isequal (sv_index, want.sv_index) && bias == want.bias);
%!   assert (n_sv, numel (alpha));
%!   decision = kernel_predict (f.Z, f.X(:, sv_index), [], [], f.gamma, alpha, bias);
%!   assert (isequal (decision, want.decision));
%! end

%!test
%! ## The model solves the bordered system of its selection, checked by a dense solve.
%! for train = {@greedy_train, @sampled_train}
%!   [alpha, sv_index, n_sv, bias] = train{1} (f.X, f.y, [], f.gamma, f.cost, f.tol);
%!   S = f.X(:, sv_index);
%!   K = exp (-f.gamma * max (0, sumsq (S, 1)' + sumsq (S, 1) - 2 * (S' * S)));
%!   A = [0, ones(1, n_sv); ones(n_sv, 1), K + 0.5/f.cost*eye(n_sv)];
%!   assert ([bias; alpha], A \ [0; f.y(sv_index)], 1e-9 * max (1, norm ([bias; alpha])));
%!   assert (numel (unique (sv_index)), n_sv);
%!   assert (all (sv_index >= 1 & sv_index <= columns (f.X) & sv_index == fix (sv_index)));
%! end

%!test
%! ## Reloading sampled_train starts its generator afresh; without it the next call goes on.
%! clear sampled_train
%! a1 = sampled_train (f.X, f.y, [], f.gamma, f.cost, f.tol);
%! a2 = sampled_train (f.X, f.y, [], f.gamma, f.cost, f.tol);
%! clear sampled_train
%! a3 = sampled_train (f.X, f.y, [], f.gamma, f.cost, f.tol);
%! assert (isequal (a1, a3));
%! assert (! isequal (a1, a2));

%!test
%! ## The empty model and the results that were asked for.
%! for train = {@greedy_train, @sampled_train}
%!   [alpha, sv_index, n_sv, bias] = train{1} (zeros (3, 0), [], [], 1, 1, 0.1);
%!   assert (size (alpha), [0, 1]); assert (size (sv_index), [0, 1]);
%!   assert (n_sv, 0); assert (bias, 0);
%!   alpha = train{1} (f.X, f.y, [], f.gamma, f.cost, 100);
%!   assert (size (alpha), [0, 1]);
%!   [alpha, sv_index] = train{1} (f.X, f.y, {"anything"}, f.gamma, f.cost, f.tol);
%!   assert (numel (alpha), numel (sv_index));
%! end

%!test
%! ## NaN and infinite values are carried through, not refused.
%! for train = {@greedy_train, @sampled_train}
%!   [~, ~, n_sv] = train{1} (f.X, f.y, [], f.gamma, f.cost, NaN);
%!   assert (n_sv, 0);
%!   [~, ~, n_sv] = train{1} (f.X, f.y, [], NaN, 0, Inf);
%!   assert (n_sv, 0);
%!   [~, ~, n_sv] = train{1} (f.X, f.y, [], -1, int32 (3), 0.5);
%!   assert (n_sv >= 1);
%! end

%!test
%! ## Bad calls raise identified errors, and Octave goes on.
%! X = f.X; y = f.y;
%! bad = {{"notEnoughInputs", {X, y, [], 1, 1}}, ...
%!        {"samples", {single(X), y, [], 1, 1, 0.1}}, ...
%!        {"samples", {complex(X), y, [], 1, 1, 0.1}}, ...
%!        {"samples", {sparse(X), y, [], 1, 1, 0.1}}, ...
%!        {"samples", {{X}, y, [], 1, 1, 0.1}}, ...
%!        {"targets", {X, y(1:end-1), [], 1, 1, 0.1}}, ...
%!        {"targets", {X, int32(y), [], 1, 1, 0.1}}, ...
%!        {"gamma", {X, y, [], [], 1, 0.1}}, ...
%!        {"gamma", {X, y, [], [1 2], 1, 0.1}}, ...
%!        {"cost", {X, y, [], 1, "c", 0.1}}, ...
%!        {"cost", {X, y, [], 1, 1i, 0.1}}, ...
%!        {"tol", {X, y, [], 1, 1, struct()}}, ...
%!        {"tol", {X, y, [], 1, 1, true}}};
%! for name = {"greedy_train", "sampled_train"}
%!   for k = 1:numel (bad)
%!     [what, args] = deal (bad{k}{:});
%!     try
%!       feval (name{1}, args{:});
%!       error ("no error for %s", what);
%!     catch err
%!       assert (err.identifier, [name{1} ":" what]);
%!     end
%!   end
%! end

%!test
%! ## A block of kernel columns beyond the machine's memory (51 GB) fails in Octave's allocator.
%! if ! strcmp (strtrim (fileread ("/proc/sys/vm/overcommit_memory")), "1")
%!   try
%!     greedy_train (zeros (0, 1e8), zeros (1e8, 1), [], 1, 1, 0);
%!     error ("no error");
%!   catch err
%!     assert (! isempty (strfind (err.message, "failed to allocate")));
%!   end
%! end

%!error <at least 400> greedy_train (f.X, f.y(1:10), [], 1, 1, 0.1)

%!test
%! ## help shows the call from the help-only script beside the plug-in.
%! for name = {"greedy_train", "sampled_train", "kernel_predict"}
%!   text = evalc (["help " name{1}]);
%!   assert (! isempty (strfind (text, [name{1} "("])));
%!   assert (! isempty (strfind (text, "Example")));
%! end
