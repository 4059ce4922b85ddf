function plot_breast_cancer(file, results, Xtr, ytr, Xte, yte, cost)
% PLOT_BREAST_CANCER  Write the breast cancer demo's picture: two panels in one PNG file.
%
%   Xtr and Xte are the standardised samples (rows), ytr and yte true for malignant.
%   Left: test accuracy against the number of support vectors for both trainers,
%   the dense reference as a horizontal line.  Right: a greedy model of the first
%   two principal components of the training part, each scaled to unit standard
%   deviation (gamma 1/2, tolerance 0.5): its decision function shaded, its zero
%   contour, the training samples and, circled, the support vectors.
  h = hidden_figure([0, 0, 1200, 520]);
  closing = onCleanup(@() close(h));
  subplot(1, 2, 1);
  dense = results(strcmp({results.trainer}, 'dense'));
  % The reference goes in first, in grey, so markers at equal accuracy stay on top.
  handles = plot([0, dense.n_sv], dense.accuracy * [1, 1], '-', 'color', [0.6, 0.6, 0.6], ...
                 'linewidth', 4);
  hold on;
  styles = {'greedy', 'o-', [0, 0.45, 0.74]; 'sampled', 's--', [0.85, 0.33, 0.1]};
  for k = 1:size(styles, 1)
    r = results(strcmp({results.trainer}, styles{k, 1}));
    [n_sv, order] = sort([r.n_sv]);
    acc = [r.accuracy];
    handles(end + 1) = plot(n_sv, acc(order), styles{k, 2}, 'color', styles{k, 3}, ...
                            'linewidth', 1.5, 'markersize', 8); %#ok<AGROW>
  end
  xlim([0, dense.n_sv]);
  acc = [results.accuracy];
  ylim([min(acc) - 0.02, min(1, max(acc) + 0.02)]);
  xlabel('number of support vectors');
  ylabel('test accuracy');
  legend(handles, {sprintf('dense, all %d samples', dense.n_sv), 'greedy trainer', 'sampled trainer'}, ...
         'location', 'southeast');
  title(sprintf('breast cancer, %d features, %d test samples', size(Xtr, 2), numel(yte)));

  % Principal directions of the standardised training part; the sign of each is
  % fixed (positive sum of loadings) so the picture does not depend on LAPACK.
  [~, ~, V] = svd(Xtr, 'econ');
  V = bsxfun(@times, V(:, 1:2), sign(sum(V(:, 1:2), 1)));
  Ptr = Xtr * V;
  scale = std(Ptr, 0, 1);
  Ptr = bsxfun(@rdivide, Ptr, scale);
  Pte = bsxfun(@rdivide, Xte * V, scale);
  tol = 0.5;
  model = skm_fit(Ptr, ytr, 'Trainer', 'greedy', 'Gamma', 0.5, 'Cost', cost, 'Tol', tol, ...
                  'Standardize', false);
  test_accuracy = mean(skm_predict(model, Pte) == yte);

  lo = min(Ptr, [], 1) - 0.5;
  hi = max(Ptr, [], 1) + 0.5;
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
  hold on;
  contour(gx, gy, F, [0, 0], 'k', 'linewidth', 2);
  plot(Ptr(ytr, 1), Ptr(ytr, 2), 'x', 'color', [0.75, 0, 0], 'markersize', 5);
  plot(Ptr(~ytr, 1), Ptr(~ytr, 2), '+', 'color', [0, 0, 0.75], 'markersize', 5);
  plot(model.sv(:, 1), model.sv(:, 2), 'ko', 'markersize', 8);
  xlabel('first principal component');
  ylabel('second principal component');
  title(sprintf('greedy trainer on two components, tol %g: %d support vectors, test accuracy %.3f', ...
                tol, size(model.sv, 1), test_accuracy));
  print(h, '-dpng', '-r100', file);
end
