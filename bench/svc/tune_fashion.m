function tune_fashion(n, max_sv)
% TUNE_FASHION  How the Fashion-MNIST demo's settings were found: SKM_TUNE on training images alone.
%
%   tune_fashion(n, max_sv)
%
%   Three forms of the features of the first n training images (default 5000):
%   the pixels standardised (the defaults of SKM_FIT), the pixels / 255, and the
%   square roots of pixels / 255; for each, SKM_TUNE with 3 folds over Gamma (the
%   default of SKM_FIT times 1/2, 1, 2) and Cost (3, 10, 30), models of up to max_sv
%   (default 2000) support vectors by the greedy trainer.  Prints every setting's
%   validation error rate and the best of each form.  No test image is read.
  if nargin < 1
    n = 5000;
  end
  if nargin < 2
    max_sv = 2000;
  end
  folder = '/usr/share/datasets/fashion-mnist';
  X = skm_read_idx(fullfile(folder, 'train-images-idx3-ubyte.gz'));
  y = skm_read_idx(fullfile(folder, 'train-labels-idx1-ubyte.gz'));
  X = double(reshape(X(1:n, :, :), n, []));
  y = y(1:n);
  forms = {'pixels, standardised', X, true; 'pixels / 255', X / 255, false; ...
           'sqrt(pixels / 255)', sqrt(X / 255), false};
  for f = 1:size(forms, 1)
    fprintf('\n== %s: %d images, 3 folds, up to %d support vectors\n', forms{f, 1}, n, max_sv);
    gamma = skm_fit(forms{f, 2}, y, 'Standardize', forms{f, 3}, 'Trainer', 'greedy', 'MaxSV', 1).gamma;
    [best, results] = skm_tune(forms{f, 2}, y, 'Standardize', forms{f, 3}, 'Trainer', 'greedy', ...
                               'Gamma', gamma * [0.5, 1, 2], 'Cost', [3, 10, 30], 'Folds', 3, ...
                               'MaxSV', max_sv, 'Patience', Inf, 'Verbose', true);
    fprintf('best for %s: gamma %.4g (%.2g x the default), cost %g, size %d, validation error rate %.5f\n', ...
            forms{f, 1}, best.Gamma, best.Gamma / gamma, best.Cost, best.MaxSV, min(results.score(:)));
  end
end
