function plot_demo(file, results, Xtr, ytr, Xte, yte, cost)
% PLOT_DEMO  Write the demo's picture: two panels in one PNG file.
%
%   Left: test accuracy against the number of support vectors for both trainers,
%   the dense reference as a horizontal line.  Right: a GREEDY_TRAIN model of the
%   first two principal components of the training part, each scaled to unit
%   standard deviation (gamma 1/2, tolerance 0.5): its decision function shaded,
%   its zero contour, the training samples and, circled, the support vectors.

  warning('off', 'Octave:gnuplot-graphics', 'local');
  graphics_toolkit('gnuplot');     % the one toolkit that draws without a display
  h = figure('visible', 'off', 'position', [0, 0, 1200, 520]);
  unwind_protect
    subplot(1, 2, 1);
    dense = results(strcmp({results.trainer}, 'dense'));
    % The reference goes in first, in grey, so markers at equal accuracy stay on top.
    handles = plot([0, dense.n_sv], dense.accuracy * [1, 1], '-', 'color', [0.6, 0.6, 0.6], ...
                   'linewidth', 4);
    hold on;
    styles = {'greedy_train', 'o-', [0, 0.45, 0.74]; 'sampled_train', 's--', [0.85, 0.33, 0.1]};
    for k = 1:rows(styles)
      r = results(strcmp({results.trainer}, styles{k, 1}));
      [n_sv, order] = sort([r.n_sv]);
      acc = [r.accuracy];
      handles(end + 1) = plot(n_sv, acc(order), styles{k, 2}, 'color', styles{k, 3}, ...
                              'linewidth', 1.5, 'markersize', 8);
    end
    xlim([0, dense.n_sv]);
    acc = [results.accuracy];
    ylim([min(acc) - 0.02, min(1, max(acc) + 0.02)]);
    xlabel('number of support vectors');
    ylabel('test accuracy');
    legend(handles, {sprintf('dense, all %d samples', dense.n_sv), styles{:, 1}}, ...
           'location', 'southeast', 'interpreter', 'none');
    title(sprintf('breast cancer, %d features, %d test samples', rows(Xtr), numel(yte)));

    % Principal directions of the standardised training part; the sign of each is
    % fixed (positive sum of loadings) so the picture does not depend on LAPACK.
    [U, ~, ~] = svd(Xtr, 'econ');
    U = U(:, 1:2) .* sign(sum(U(:, 1:2), 1));
    Ptr = U' * Xtr;
    scale = std(Ptr, 0, 2);
    Ptr = Ptr ./ scale;
    Pte = (U' * Xte) ./ scale;
    gamma = 0.5;
    tol = 0.5;
    [alpha, sv_index, n_sv, bias] = greedy_train(Ptr, ytr, [], gamma, cost, tol);
    f = kernel_predict(Pte, Ptr(:, sv_index), [], [], gamma, alpha, bias);
    test_accuracy = mean(sign(f) == yte);

    lo = min(Ptr, [], 2) - 0.5;
    hi = max(Ptr, [], 2) + 0.5;
    gx = linspace(lo(1), hi(1), 200);
    gy = linspace(lo(2), hi(2), 200);
    [GX, GY] = meshgrid(gx, gy);
    F = reshape(kernel_predict([GX(:)'; GY(:)'], Ptr(:, sv_index), [], [], gamma, alpha, bias), ...
                size(GX));

    subplot(1, 2, 2);
    imagesc(gx, gy, max(min(F, 1.5), -1.5));
    set(gca, 'ydir', 'normal');
    colormap(interp1([-1; 0; 1], [1, 0.7, 0.7; 1, 1, 1; 0.7, 0.8, 1], linspace(-1, 1, 64)'));
    caxis([-1.5, 1.5]);
    hold on;
    contour(gx, gy, F, [0, 0], 'k', 'linewidth', 2);
    malignant = ytr < 0;
    plot(Ptr(1, malignant), Ptr(2, malignant), 'x', 'color', [0.75, 0, 0], 'markersize', 5);
    plot(Ptr(1, ! malignant), Ptr(2, ! malignant), '+', 'color', [0, 0, 0.75], 'markersize', 5);
    plot(Ptr(1, sv_index), Ptr(2, sv_index), 'ko', 'markersize', 8);
    xlabel('first principal component');
    ylabel('second principal component');
    title(sprintf('greedy_train on two components, tol %g: %d support vectors, test accuracy %.3f', ...
                  tol, n_sv, test_accuracy), 'interpreter', 'none');

    print(h, '-dpng', '-r100', file);
  unwind_protect_cleanup
    close(h);
  end_unwind_protect
end
