% Runs both demos in reduced form and fails unless their models hold up.
%
%   octave-cli demo_check.m PLUGIN_DIR INST_DIR DEMO_DIR OUT_DIR
%
% Fashion-MNIST on its first 6000 training and 2000 test images: the model of ten
% outputs must classify at least FASHION_BOUND of the test images, every one of
% them is counted once in the confusion matrix, and the three pictures are PNG files
% written by this run.  Breast cancer at two tolerances: at the smallest each
% trainer has selected most samples, so its test accuracy must lie within MARGIN
% (0.02, about 3 of the 171 test samples) of the dense least-squares SVM of all
% training samples, which itself classifies this data to about 97 % (below 90 % the
% data, the labels or the standardisation are broken); a larger tolerance stops the
% same selection earlier, so it never selects more; the fit with the defaults is
% as good as the dense model within the margin.
args = argv ();
if (numel (args) != 4)
  error ("demo_check: expected PLUGIN_DIR INST_DIR DEMO_DIR OUT_DIR");
endif
addpath (args{1});
addpath (args{2});
addpath (args{3});
out_dir = args{4};
fashion_bound = 0.84;
margin = 0.02;

function check_png (file)
  fid = fopen (file, "r");
  if (fid < 0)
    error ("demo_check: no picture at %s", file);
  endif
  signature = fread (fid, 8, "uint8")';
  fclose (fid);
  if (! isequal (signature, [137 80 78 71 13 10 26 10]))
    error ("demo_check: %s is not a PNG file", file);
  endif
endfunction

function remove_stale (files)
  for k = 1:numel (files)
    if (exist (files{k}, "file"))
      delete (files{k});
    endif
  endfor
endfunction

remove_stale (fullfile (out_dir, {"fashion_accuracy.png", "fashion_confusion.png", ...
                                  "fashion_support_vectors.png", "breast_cancer.png"}));

fashion = fashion_mnist_demo (out_dir, "train_count", 6000, "test_count", 2000);
if (fashion.accuracy < fashion_bound)
  error ("demo_check: Fashion-MNIST test accuracy %.4f is below %g", fashion.accuracy, fashion_bound);
endif
if (sum (fashion.confusion(:)) != 2000 || abs (trace (fashion.confusion) / 2000 - fashion.accuracy) > 1e-12)
  error ("demo_check: the confusion matrix does not count the 2000 test images");
endif
cellfun (@check_png, fashion.pictures);

[results, picture] = breast_cancer_demo (out_dir, "quick", true);
dense = results(strcmp ({results.trainer}, "dense"));
if (dense.accuracy < 0.9)
  error ("demo_check: dense reference accuracy %.4f is below 0.9", dense.accuracy);
endif
for trainer = {"greedy", "sampled"}
  r = results(strcmp ({results.trainer}, trainer{1}));
  if (numel (r) < 2)
    error ("demo_check: %s has %d fits, expected at least 2", trainer{1}, numel (r));
  endif
  [~, order] = sort ([r.tol]);
  r = r(order);
  if (abs (r(1).accuracy - dense.accuracy) > margin)
    error ("demo_check: %s at tol %g reaches %.4f, dense %.4f: more than %g apart", ...
           trainer{1}, r(1).tol, r(1).accuracy, dense.accuracy, margin);
  endif
  if (any (diff ([r.n_sv]) > 0))
    error ("demo_check: %s selects more at a larger tolerance: n_sv %s at tol %s", ...
           trainer{1}, mat2str ([r.n_sv]), mat2str ([r.tol]));
  endif
  if (r(end).n_sv < 1 || r(end).n_sv >= dense.n_sv)
    error ("demo_check: %s at tol %g selects %d of %d samples", ...
           trainer{1}, r(end).tol, r(end).n_sv, dense.n_sv);
  endif
endfor
defaults = results(strcmp ({results.trainer}, "defaults"));
if (defaults.accuracy < dense.accuracy - margin)
  error ("demo_check: the fit with the defaults reaches %.4f, dense %.4f", defaults.accuracy, dense.accuracy);
endif
check_png (picture);
printf ("demo_check: passed; Fashion-MNIST %.4f (bound %g), breast cancer margin %g\n", ...
        fashion.accuracy, fashion_bound, margin);
