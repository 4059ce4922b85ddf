function plot_breast_cancer(file, results, Xtr, ytr, Xte, yte, cost)
% PLOT_BREAST_CANCER  Write the breast cancer demo's picture: two panels in one PNG file.
%
%   Xtr and Xte are the standardised samples (rows), ytr and yte true for malignant.
%   Left: test accuracy against the number of support vectors for both trainers, one
%   marker per tolerance (labelled for the greedy trainer), the dense reference as a
%   horizontal line.  Right: a model of its own, fitted by the greedy trainer to the
%   first two principal components of the training part alone, each scaled to unit
%   standard deviation (gamma 1/2, tolerance 0.5), so that its decision function can
%   be drawn: shaded by its value, its zero contour, the training samples and,
%   circled, its support vectors.  Having two features in place of 30, it needs
%   other support vectors than the table's models.
  h = hidden_figure([0, 0, 1300, 560]);
  closing = onCleanup(@() close(h));
  malignant_colour = [0.75, 0, 0];
  benign_colour = [0, 0, 0.75];

  subplot(1, 2, 1);
  dense = results(strcmp({results.trainer}, 'dense'));
  % The reference goes in first, in grey, and the greedy trainer last, its markers
  % filled and smaller than the sampled trainer's, so both show where they agree.
  handles = plot([0, dense.n_sv], dense.accuracy * [1, 1], '-', 'color', [0.6, 0.6, 0.6], ...
                 'linewidth', 4);
  hold on;
  styles = {'sampled', 's--', [0.85, 0.33, 0.1], 11, 'none';
            'greedy', 'o-', [0, 0.45, 0.74], 6, [0, 0.45, 0.74]};
  for k = 1:size(styles, 1)
    r = results(strcmp({results.trainer}, styles{k, 1}));
    [n_sv, order] = sort([r.n_sv]);
    acc = [r.accuracy];
    handles(end + 1) = plot(n_sv, acc(order), styles{k, 2}, 'color', styles{k, 3}, ...
                            'linewidth', 1.5, 'markersize', styles{k, 4}, ...
                            'markerfacecolor', styles{k, 5}); %#ok<AGROW>
  end
  acc = [results.accuracy];
  span = max(0.03, max(acc) - min(acc));
  % Each greedy marker's tolerance above it, on two heights by turns so that labels
  % of neighbouring markers do not run together.
  greedy = results(strcmp({results.trainer}, 'greedy'));
  [~, order] = sort([greedy.n_sv]);
  for k = 1:numel(order)
    r = greedy(order(k));
    text(r.n_sv, r.accuracy + (0.1 + 0.1 * mod(k, 2)) * span, sprintf('tol %g', r.tol), ...
         'color', styles{2, 3}, 'horizontalalignment', 'center', 'fontsize', 9);
  end
  xlim([0, dense.n_sv]);
  ylim([min(acc) - 0.3 * span, min(1, max(acc) + 0.3 * span)]);
  xlabel('number of support vectors (one marker per tolerance)');
  ylabel('test accuracy');
  legend(handles, {sprintf('dense, all %d training samples', dense.n_sv), ...
                   'sampled trainer (the same tolerances)', 'greedy trainer'}, 'location', 'southeast');
  title(sprintf('breast cancer, %d features: test accuracy on %d samples', size(Xtr, 2), numel(yte)));

  % Principal directions of the standardised training part; the sign of each is
  % fixed (positive sum of loadings) so the picture does not depend on LAPACK.
  [~, ~, V] = svd(Xtr, 'econ');
  V = bsxfun(@times, V(:, 1:2), sign(sum(V(:, 1:2), 1)));
  Ptr = Xtr * V;
  scale = std(Ptr, 0, 1);
  Ptr = bsxfun(@rdivide, Ptr, scale);
  Pte = bsxfun(@rdivide, Xte * V, scale);
  gamma = 0.5;
  tol = 0.5;
  model = skm_fit(Ptr, ytr, 'Trainer', 'greedy', 'Gamma', gamma, 'Cost', cost, 'Tol', tol, ...
                  'Standardize', false);
  test_accuracy = mean(skm_predict(model, Pte) == yte);

  % Room above the samples for the key.
  lo = min(Ptr, [], 1) - 0.5;
  hi = max(Ptr, [], 1) + 0.5;
  hi(2) = hi(2) + 0.3 * (hi(2) - lo(2));
  gx = linspace(lo(1), hi(1), 200);
  gy = linspace(lo(2), hi(2), 200);
  [GX, GY] = meshgrid(gx, gy);
  [~, F] = skm_predict(model, [GX(:), GY(:)]);
  F = reshape(F, size(GX));

  subplot(1, 2, 2);
  imagesc(gx, gy, max(min(F, 1.5), -1.5));
  set(gca, 'ydir', 'normal');
  colormap(interp1([-1; 0; 1], [0.7, 0.8, 1; 1, 1, 1; 1, 0.7, 0.7], linspace(-1, 1, 64)'));
  caxis([-1.5, 1.5]);
  bar = colorbar();
  ylabel(bar, 'decision value: > 0 malignant, < 0 benign');
  hold on;
  contour(gx, gy, F, [0, 0], 'k', 'linewidth', 2);
  key = plot(Ptr(ytr, 1), Ptr(ytr, 2), 'x', 'color', malignant_colour, 'markersize', 5);
  key(2) = plot(Ptr(~ytr, 1), Ptr(~ytr, 2), '+', 'color', benign_colour, 'markersize', 5);
  key(3) = plot(model.sv(:, 1), model.sv(:, 2), 'ko', 'markersize', 8);
  % The contour's own handle does not make a legend entry in every toolkit: a line
  % that is not drawn stands for it.
  key(4) = plot(NaN, NaN, 'k-', 'linewidth', 2);
  legend(key, {sprintf('malignant (%d training samples)', sum(ytr)), ...
               sprintf('benign (%d training samples)', sum(~ytr)), ...
               sprintf('support vector (%d)', size(model.sv, 1)), 'decision boundary'}, ...
         'location', 'northwest');
  % One line each and no apostrophe: the gnuplot toolkit passes a title on to gnuplot
  % in quotes of that kind, and breaks one of several lines.
  xlabel(sprintf('first principal component (this model sees 2 components, those of the table all %d features)', ...
                 size(Xtr, 2)));
  ylabel('second principal component');
  title(sprintf('two principal components, gamma %g, tol %g: %d support vectors, test accuracy %.3f', ...
                gamma, tol, size(model.sv, 1), test_accuracy));
  print(h, '-dpng', '-r100', file);
end
