% Test blocks for kernel_predict in GNU Octave.

%!shared Z, SV, alpha, bias, gamma
%! Z = reshape (cos (0.3 * (1:60)), 3, 20);
%! SV = reshape (sin (0.7 * (1:30)), 3, 10);
%! alpha = linspace (-1, 2, 10)';
%! bias = 0.375; gamma = 0.9;

%!test
%! ## An independent evaluation in Octave.
%! d = kernel_predict (Z, SV, [], [], gamma, alpha, bias);
%! expected = bias + exp (-gamma * (sumsq (SV, 1)' + sumsq (Z, 1) - 2 * SV' * Z))' * alpha;
%! assert (size (d), [20, 1]);
%! assert (d, expected, 1e-12);

%!test
%! ## Edge cases: no support vectors, no new samples, dim 0, gamma 0, equal samples.
%! assert (kernel_predict (Z, zeros (3, 0), [], [], gamma, [], bias), bias * ones (20, 1));
%! assert (size (kernel_predict (zeros (3, 0), SV, [], [], gamma, alpha, bias)), [0, 1]);
%! ones_sum = bias;
%! for a = alpha', ones_sum = ones_sum + a; end
%! assert (kernel_predict (zeros (0, 4), zeros (0, 10), [], [], gamma, alpha, bias), ones_sum * ones (4, 1));
%! assert (kernel_predict (Z, SV, [], [], 0, alpha, bias), ones_sum * ones (20, 1));
%! assert (kernel_predict (SV(:, 4), SV(:, 4), [], [], gamma, 2.5, bias), bias + 2.5);

%!test
%! ## Arguments 2 and 3 change nothing.
%! d = kernel_predict (Z, SV, [], [], gamma, alpha, bias);
%! assert (isequal (kernel_predict (Z, SV, {1, 2}, "text", gamma, alpha, bias), d));

## Bad calls raise identified errors, one line a case.
%!error id=kernel_predict:notEnoughInputs kernel_predict (Z, SV, [], [], gamma, alpha)
%!error id=kernel_predict:tooManyInputs kernel_predict (Z, SV, [], [], gamma, alpha, bias, [], [])
%!error id=kernel_predict:tooManyOutputs [d, e] = kernel_predict (Z, SV, [], [], gamma, alpha, bias);
%!error id=kernel_predict:samples kernel_predict (single (Z), SV, [], [], gamma, alpha, bias)
%!error id=kernel_predict:supportVectors kernel_predict (Z, SV(1:2, :), [], [], gamma, alpha, bias)
%!error id=kernel_predict:supportVectors kernel_predict (Z, sparse (SV), [], [], gamma, alpha, bias)
%!error id=kernel_predict:alpha kernel_predict (Z, SV, [], [], gamma, alpha(1:9), bias)
%!error id=kernel_predict:alpha kernel_predict (Z, SV, [], [], gamma, int8 (alpha), bias)
%!error id=kernel_predict:alpha kernel_predict (Z, SV, [], [], gamma, [alpha, alpha; 1, 1], [bias, bias], struct ())
%!error id=kernel_predict:gamma kernel_predict (Z, SV, [], [], [], alpha, bias)
%!error id=kernel_predict:bias kernel_predict (Z, SV, [], [], gamma, alpha, [1 2])
%!error id=kernel_predict:bias kernel_predict (Z, SV, [], [], gamma, [alpha, alpha], bias, struct ())
%!error id=kernel_predict:opts kernel_predict (Z, SV, [], [], gamma, alpha, bias, "fast")
%!error id=kernel_predict:unknownOption kernel_predict (Z, SV, [], [], gamma, alpha, bias, struct ("max_sv", 3))
%!error id=kernel_predict:threads kernel_predict (Z, SV, [], [], gamma, alpha, bias, struct ("threads", 0))
%!error <got a 2x10 double array> kernel_predict (Z, SV(1:2, :), [], [], gamma, alpha, bias)

%!test
%! ## A longer alpha: the first n_sv weights are used, with a warning.
%! lastwarn ("");
%! d = kernel_predict (Z, SV, [], [], gamma, [alpha; 7], bias);
%! [~, id] = lastwarn ();
%! assert (id, "kernel_predict:alphaCount");
%! assert (isequal (d, kernel_predict (Z, SV, [], [], gamma, alpha, bias)));
