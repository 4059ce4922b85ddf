% Test blocks for a batch of fits (opts.batch) and early stopping (opts.patience) in
% GNU Octave.

%!function fit = single_call (trainer, X, Y, f)
%!  ## The single call that fit f of a batch stands for, sv_index mapped back through
%!  ## its samples; the positional settings are 0.7, 10 and 0.01.
%!  samples = 1:columns (X);  outputs = 1:columns (Y);
%!  settings = {0.7, 10, 0.01};  opts = struct ();
%!  if (isfield (f, "samples") && ! isempty (f.samples)) samples = f.samples; end
%!  if (isfield (f, "outputs") && ! isempty (f.outputs)) outputs = f.outputs; end
%!  names = {"gamma", "cost", "tol"};
%!  for k = 1:3
%!    if (isfield (f, names{k}) && ! isempty (f.(names{k}))) settings{k} = f.(names{k}); end
%!  end
%!  for name = {"max_sv", "patience", "score", "seed"}
%!    if (isfield (f, name{1}) && ! isempty (f.(name{1}))) opts.(name{1}) = f.(name{1}); end
%!  end
%!  if (strcmp (func2str (trainer), "sampled_train") && ! isfield (opts, "seed")) opts.seed = 1; end
%!  if (isfield (f, "validation") && ! isempty (f.validation))
%!    opts.validation = {X(:, f.validation), Y(f.validation, outputs)};
%!  end
%!  [alpha, sv_index, n_sv, bias, info] = trainer (X(:, samples), Y(samples, outputs), [], settings{:}, opts);
%!  fit = struct ("alpha", alpha, "sv_index", reshape (samples(sv_index), [], 1), "n_sv", n_sv, "bias", bias, ...
%!                "info", rmfield (info, "seconds"));
%!endfunction

%!function fit = without_time (fit)
%!  fit.info = rmfield (fit.info, "seconds");
%!endfunction

%!shared X, Y
%! randn ("state", 11);
%! X = randn (3, 600);
%! Y = [sin(2 * X(1, :)') + X(2, :)' .* X(3, :)', sign(X(1, :)' .* X(2, :)'), ...
%!      sign(X(3, :)' + 0.8 * randn(600, 1))];

%!test
%! ## Every fit of a batch is the same fit called alone, bit for bit, on any number of
%! ## threads: subsets in any order and with repeats, outputs, validation sets and
%! ## settings of every fit's own.
%! b = struct ("samples", {[], 600:-1:201, mod((0:399) * 7, 450) + 1, 1:3}, ...
%!             "outputs", {[], 2, [3, 1], []}, ...
%!             "gamma", {[], 1.5, [], 0.2}, "cost", {[], [], 2, []}, "tol", {[], 0.05, [], 0}, ...
%!             "max_sv", {60, [], 80, []}, ...
%!             "validation", {[], 1:100, 450:600, 4:10}, ...
%!             "patience", {[], 5, [], []}, "score", {[], "error_rate", [], []});
%! for trainer = {@greedy_train, @sampled_train}
%!   expected = cell (1, 4);
%!   for k = 1:4
%!     expected{k} = single_call (trainer{1}, X, Y, b(k));
%!   end
%!   for threads = [1, 3, 8]
%!     fits = trainer{1} (X, Y, [], 0.7, 10, 0.01, struct ("batch", b, "threads", threads));
%!     assert (size (fits), [4, 1]);
%!     for k = 1:4
%!       assert (isequal (without_time (fits(k)), expected{k}), "%s, fit %d, %d threads", func2str (trainer{1}), k, threads);
%!     end
%!   end
%! end

%!test
%! ## A batch never moves sampled_train's own generator.
%! clear sampled_train
%! [~, s1] = sampled_train (X, Y(:, 1), [], 0.7, 10, 0.01);
%! [~, s2] = sampled_train (X, Y(:, 1), [], 0.7, 10, 0.01);
%! assert (! isequal (s1, s2));
%! clear sampled_train
%! [~, t1] = sampled_train (X, Y(:, 1), [], 0.7, 10, 0.01);
%! fits = sampled_train (X, Y, [], 0.7, 10, 0.01, struct ("batch", struct ("max_sv", {5, 6}), "threads", 2));
%! [~, t2] = sampled_train (X, Y(:, 1), [], 0.7, 10, 0.01);
%! assert (isequal (t1, s1) && isequal (t2, s2));

%!test
%! ## A grid of folds x settings in one call, each fold's held-out columns its validation
%! ## set: the validation curves of the batch are those of the separate fits.
%! fold = mod (0:599, 3) + 1;
%! [f, g] = ndgrid (1:3, [0.3, 1]);
%! b = struct ("samples", arrayfun (@(k) find (fold != k), f(:)', "UniformOutput", false), ...
%!             "validation", arrayfun (@(k) find (fold == k), f(:)', "UniformOutput", false), ...
%!             "gamma", num2cell (g(:)'), "outputs", 2, "max_sv", 40);
%! fits = greedy_train (X, Y, [], 0.7, 10, 0.01, struct ("batch", b, "threads", 4));
%! for k = 1:numel (b)
%!   one = single_call (@greedy_train, X, Y, b(k));
%!   assert (isequal (fits(k).info.validation_mse, one.info.validation_mse));
%!   assert (isequal (fits(k).sv_index, one.sv_index));
%! end

%!test
%! ## Early stopping: the fit ends at the first selection j at which none of the last
%! ## `patience` scores is below the best before them, read off the curve of the full
%! ## fit, and its model is the full fit's first j selections.
%! train = 1:400;  held = 401:600;
%! for trainer = {@greedy_train, @sampled_train}
%!   seeded = struct ();
%!   if (strcmp (func2str (trainer{1}), "sampled_train")) seeded.seed = 1; end
%!   opts = setfield (seeded, "max_sv", 150);
%!   opts.validation = {X(:, held), Y(held, 3)};
%!   [~, s, n, ~, info] = trainer{1} (X(:, train), Y(train, 3), [], 4, 1000, 1e-4, opts);
%!   assert (n, 150);
%!   stopped = 0;
%!   for score = {"mse", "error_rate"}
%!     curve = info.validation_mse;
%!     if (strcmp (score{1}, "error_rate")) curve = 1 - info.validation_accuracy; end
%!     for patience = [1, 4, 20]
%!       expected = n;
%!       for j = patience:n                            # curve(j + 1) is row j
%!         if (! any (curve(j - patience + 2:j + 1) < min (curve(1:j - patience + 1))))
%!           expected = j;
%!           break;
%!         end
%!       end
%!       early = opts;
%!       early.patience = patience;
%!       early.score = score{1};
%!       [a, s2, n2, b2, info2] = trainer{1} (X(:, train), Y(train, 3), [], 4, 1000, 1e-4, early);
%!       assert (n2, expected);
%!       assert (s2, s(1:expected));
%!       assert (info2.validation_mse, info.validation_mse(1:expected + 1));
%!       if (expected < n) assert (info2.stop, "patience"); stopped++; end
%!       [a3, ~, ~, b3] = trainer{1} (X(:, train), Y(train, 3), [], 4, 1000, 1e-4, ...
%!                                    setfield (seeded, "max_sv", expected));
%!       assert (isequal (a, a3) && isequal (b2, b3));
%!     end
%!   end
%!   assert (stopped >= 3);
%! end

%!test
%! ## Verbose: one line per finished fit.
%! b = struct ("samples", {1:100, 101:200}, "max_sv", 5);
%! text = evalc ("greedy_train (X, Y, [], 0.7, 10, 0.01, struct ('batch', b, 'verbose', true));");
%! assert (! isempty (strfind (text, "greedy_train: fit 1 of 2: 5 selected, stopped: max_sv")));
%! assert (! isempty (strfind (text, "greedy_train: fit 2 of 2")));

%!test
%! ## An empty batch gives no fits.
%! fits = sampled_train (X, Y, [], 0.7, 10, 0.01, struct ("batch", struct ("samples", {})));
%! assert (isstruct (fits) && isempty (fits));

%!test
%! ## A batch whose every fit alone is beyond the machine's memory is refused before
%! ## anything is allocated, with the figures and what to do.
%! b = repmat (struct ("max_sv", 5999), 1, 1000);
%! try
%!   greedy_train (zeros (0, 2000000), zeros (2000000, 1), [], 1, 1, 0, struct ("batch", b, "threads", 1000));
%!   error ("not refused");
%! catch err
%!   assert (err.identifier, "greedy_train:batchMemory");
%!   assert (! isempty (strfind (err.message, "even with one of its 1000 fits at a time")));
%!   assert (! isempty (strfind (err.message, "smaller max_sv")));
%! end

%!error <OPTS.batch\(2\).samples must hold whole column numbers of X from 1 to 600; element 1 is 601>
%! greedy_train (X, Y, [], 1, 1, 0.1, struct ("batch", struct ("samples", {1:5, 601})))
%!error id=greedy_train:batch greedy_train (X, Y, [], 1, 1, 0.1, struct ("batch", struct ("samples", 1.5)))
%!error <samples is empty> greedy_train (X, Y, [], 1, 1, 0.1, struct ("batch", struct ("samples", zeros (1, 0))))
%!error id=sampled_train:batch sampled_train (X, Y, [], 1, 1, 0.1, struct ("batch", struct ("outputs", 4)))
%!error id=sampled_train:batch sampled_train (X, Y, [], 1, 1, 0.1, struct ("batch", struct ("gamma", "a")))
%!error <has patience 3 but no validation> greedy_train (X, Y, [], 1, 1, 0.1, struct ("batch", struct ("patience", 3)))
%!error <'mse' or 'error_rate'> greedy_train (X, Y, [], 1, 1, 0.1, struct ("batch", struct ("validation", 1:9, "score", "auc")))
%!error id=greedy_train:unknownOption greedy_train (X, Y, [], 1, 1, 0.1, struct ("batch", struct ("seed", 1)))
%!error id=sampled_train:batch sampled_train (X, Y, [], 1, 1, 0.1, struct ("batch", struct ("seed", -1)))
%!error id=greedy_train:batch greedy_train (X, Y, [], 1, 1, 0.1, struct ("batch", 1))
%!error id=greedy_train:batch greedy_train (X, Y, [], 1, 1, 0.1, struct ("batch", struct (), "validation", {{X, Y}}))
%!error id=greedy_train:tooManyOutputs [a, b] = greedy_train (X, Y, [], 1, 1, 0.1, struct ("batch", struct ()));
%!error id=greedy_train:patience greedy_train (X, Y, [], 1, 1, 0.1, struct ("patience", 2))
%!error id=sampled_train:score sampled_train (X, Y, [], 1, 1, 0.1, struct ("score", 2))

%!test
%! ## Tiny fits (a few dozen samples each, which stay on the calling thread) and a
%! ## batch whose last fits take the threads that the others leave: any thread count
%! ## gives one thread's bits.
%! randn ("state", 3);
%! W = randn (4, 300);
%! t = sign (W(1, :) .* W(2, :))';
%! tiny = struct ("samples", arrayfun (@(k) mod ((0:39) + 7 * k, 300) + 1, (1:400)', "UniformOutput", false));
%! mixed = struct ("samples", {1:300, 1:40, 1:250, 5:60}, "gamma", {0.5, 2, 0.5, 1});
%! for b = {tiny, mixed}
%!   for trainer = {@greedy_train, @sampled_train}
%!     one = trainer{1} (W, t, [], 0.5, 10, 0.01, struct ("batch", b{1}, "threads", 1));
%!     many = trainer{1} (W, t, [], 0.5, 10, 0.01, struct ("batch", b{1}, "threads", 2 * nproc + 1));
%!     strip = @(f) arrayfun (@(x) rmfield (x.info, "seconds"), f);
%!     assert ({one.alpha, one.sv_index, one.bias}, {many.alpha, many.sv_index, many.bias});
%!     assert (strip (one), strip (many));
%!   end
%! end
