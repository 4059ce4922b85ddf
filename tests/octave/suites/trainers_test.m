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

## Bad calls raise identified errors before any work, one line a case, for both trainers.
%!error id=greedy_train:notEnoughInputs greedy_train (f.X, f.y, [], 1, 1)
%!error id=greedy_train:tooManyInputs greedy_train (f.X, f.y, [], 1, 1, 0.1, [], [])
%!error id=greedy_train:tooManyOutputs [a, b, c, d, e, g] = greedy_train (f.X, f.y, [], 1, 1, 0.1);
%!error id=greedy_train:samples greedy_train (single (f.X), f.y, [], 1, 1, 0.1)
%!error id=greedy_train:samples greedy_train (complex (f.X), f.y, [], 1, 1, 0.1)
%!error id=greedy_train:samples greedy_train (sparse (f.X), f.y, [], 1, 1, 0.1)
%!error id=greedy_train:samples greedy_train ({f.X}, f.y, [], 1, 1, 0.1)
%!error id=greedy_train:tooLarge greedy_train (zeros (0, 2^31), [], [], 1, 1, 0.1)
%!error id=greedy_train:targets greedy_train (f.X, f.y(1:end-1), [], 1, 1, 0.1)
%!error id=greedy_train:targets greedy_train (f.X, int32 (f.y), [], 1, 1, 0.1)
%!error id=greedy_train:targets greedy_train (f.X, f.y > 0, [], 1, 1, 0.1)
%!error id=greedy_train:targets greedy_train (f.X, reshape (f.y, 200, 2), [], 1, 1, 0.1, struct ())
%!error id=greedy_train:gamma greedy_train (f.X, f.y, [], [], 1, 0.1)
%!error id=greedy_train:gamma greedy_train (f.X, f.y, [], [1 2], 1, 0.1)
%!error id=greedy_train:gamma greedy_train (f.X, f.y, [], true, 1, 0.1)
%!error id=greedy_train:cost greedy_train (f.X, f.y, [], 1, "c", 0.1)
%!error id=greedy_train:cost greedy_train (f.X, f.y, [], 1, 1i, 0.1)
%!error id=greedy_train:tol greedy_train (f.X, f.y, [], 1, 1, struct ())
%!error id=greedy_train:opts greedy_train (f.X, f.y, [], 1, 1, 0.1, 4)
%!error id=greedy_train:unknownOption greedy_train (f.X, f.y, [], 1, 1, 0.1, struct ("thread", 2))
%!error id=greedy_train:unknownOption greedy_train (f.X, f.y, [], 1, 1, 0.1, struct ("seed", 2))
%!error id=greedy_train:threads greedy_train (f.X, f.y, [], 1, 1, 0.1, struct ("threads", 0))
%!error id=greedy_train:threads greedy_train (f.X, f.y, [], 1, 1, 0.1, struct ("threads", 1.5))
%!error id=greedy_train:max_sv greedy_train (f.X, f.y, [], 1, 1, 0.1, struct ("max_sv", -1))
%!error id=greedy_train:verbose greedy_train (f.X, f.y, [], 1, 1, 0.1, struct ("verbose", "yes"))
%!error id=greedy_train:validation greedy_train (f.X, f.y, [], 1, 1, 0.1, struct ("validation", 3))
%!error id=greedy_train:validation greedy_train (f.X, f.y, [], 1, 1, 0.1, struct ("validation", {{f.X(1:2, :), f.y}}))
%!error id=greedy_train:validation greedy_train (f.X, f.y, [], 1, 1, 0.1, struct ("validation", {{f.X, f.y(1:5)}}))
%!error id=sampled_train:notEnoughInputs sampled_train (f.X, f.y, [], 1, 1)
%!error id=sampled_train:tooManyOutputs [a, b, c, d, e, g] = sampled_train (f.X, f.y, [], 1, 1, 0.1);
%!error id=sampled_train:samples sampled_train (single (f.X), f.y, [], 1, 1, 0.1)
%!error id=sampled_train:targets sampled_train (f.X, f.y(1:end-1), [], 1, 1, 0.1)
%!error id=sampled_train:gamma sampled_train (f.X, f.y, [], [], 1, 0.1)
%!error id=sampled_train:cost sampled_train (f.X, f.y, [], 1, {1}, 0.1)
%!error id=sampled_train:tol sampled_train (f.X, f.y, [], 1, 1, true)
%!error id=sampled_train:seed sampled_train (f.X, f.y, [], 1, 1, 0.1, struct ("seed", 2^32))
%!error id=sampled_train:seed sampled_train (f.X, f.y, [], 1, 1, 0.1, struct ("seed", -1))
## Messages say what was given.
%!error <got a 3x400 single array> greedy_train (single (f.X), f.y, [], 1, 1, 0.1)
%!error <has 399 elements; it needs at least 400> sampled_train (f.X, f.y(1:end-1), [], 1, 1, 0.1)
%!error <Unknown option 'thread'; greedy_train accepts threads, max_sv, verbose, validation> greedy_train (f.X, f.y, [], 1, 1, 0.1, struct ("thread", 2))
%!error <6 requested> [a, b, c, d, e, g] = greedy_train (f.X, f.y, [], 1, 1, 0.1);

%!test
%! ## The failed calls above moved no generator: the next call is a first call.
%! clear sampled_train
%! first = sampled_train (f.X, f.y, [], f.gamma, f.cost, f.tol);
%! clear sampled_train
%! try, [a, b, c, d, e, g] = sampled_train (f.X, f.y, [], f.gamma, f.cost, f.tol); catch, end
%! try, sampled_train (f.X, f.y, [], f.gamma, f.cost, f.tol, struct ("seed", -1)); catch, end
%! assert (isequal (sampled_train (f.X, f.y, [], f.gamma, f.cost, f.tol), first));

%!test
%! ## A fit whose kernel cache would take 4.8 TB by its 5999 selections is refused at
%! ## once, with the sizes, where it used to fail in Octave's allocator.
%! try
%!   greedy_train (zeros (0, 1e8), zeros (1e8, 1), [], 1, 1, 0);
%!   error ("no error");
%! catch err
%!   assert (err.identifier, "greedy_train:memory");
%!   assert (! isempty (strfind (err.message, "5999 selections of 100000000 samples")));
%! end

%!test
%! ## help shows the call from the help-only script beside the plug-in.
%! for name = {"greedy_train", "sampled_train", "kernel_predict"}
%!   text = evalc (["help " name{1}]);
%!   assert (! isempty (strfind (text, [name{1} "("])));
%!   assert (! isempty (strfind (text, "Example")));
%! end
