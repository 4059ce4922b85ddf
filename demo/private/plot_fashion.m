function files = plot_fashion(out_dir, model, sizes, curve_accuracy, confusion, names, sv_labels, curve_count)
% PLOT_FASHION  Write the Fashion-MNIST demo's three pictures; returns their file names.
%
%   fashion_accuracy.png         test accuracy of the models of the first k support
%                                vectors, the authors' SVC figure as a line; below it,
%                                if the fit had a validation set (curve_count test
%                                images), its validation curve: their error at every
%                                model size
%   fashion_confusion.png        counts of true class (rows) against predicted class
%   fashion_support_vectors.png  the first eight support vectors of every class
  files = fullfile(out_dir, {'fashion_accuracy.png', 'fashion_confusion.png', ...
                             'fashion_support_vectors.png'});

  curve = ~isempty(model.validation_mse);
  h = hidden_figure([0, 0, 900, 400 + 400 * curve]);
  if curve
    subplot(2, 1, 1);
  end
  plot([0, sizes(end)], [0.897, 0.897], '-', 'color', [0.6, 0.6, 0.6], 'linewidth', 3);
  hold on;
  plot(sizes, curve_accuracy, 'o-', 'color', [0, 0.45, 0.74], 'linewidth', 1.5, 'markersize', 7);
  xlim([0, sizes(end)]);
  ylim([min(curve_accuracy) - 0.01, max(max(curve_accuracy), 0.897) + 0.01]);
  xlabel('number of support vectors k');
  ylabel('test accuracy');
  legend({'Gaussian-kernel SVC, C = 10 (the dataset''s authors)', 'model of the first k support vectors'}, ...
         'location', 'southeast');
  title(sprintf('Fashion-MNIST: %d training images, %d support vectors', model.n_train, size(model.sv, 1)));
  if curve
    subplot(2, 1, 2);
    mse = mean(model.validation_mse(2:end, :), 2);
    plot(1:numel(mse), mse, '-', 'color', [0.85, 0.33, 0.1], 'linewidth', 1.5);
    xlim([0, sizes(end)]);
    xlabel('number of support vectors k');
    ylabel('mean squared error');
    title(sprintf('validation curve of the fit on %d test images: mean over the 10 outputs', curve_count));
  end
  print(h, '-dpng', '-r100', files{1});
  close(h);

  h = hidden_figure([0, 0, 900, 800]);
  imagesc(log(1 + confusion));
  colormap(flipud(gray(64)));
  hold on;
  for r = 1:size(confusion, 1)
    for c = 1:size(confusion, 2)
      colour = [0, 0, 0];
      if confusion(r, c) > 0.3 * max(confusion(:))
        colour = [1, 1, 1];
      end
      text(c, r, sprintf('%d', confusion(r, c)), 'horizontalalignment', 'center', 'color', colour);
    end
  end
  set(gca, 'xtick', 1:numel(names), 'xticklabel', names, 'ytick', 1:numel(names), 'yticklabel', names);
  xlabel('predicted class');
  ylabel('true class');
  title(sprintf('confusion matrix of the %d test images, accuracy %.4f', sum(confusion(:)), ...
                trace(confusion) / sum(confusion(:))));
  print(h, '-dpng', '-r100', files{2});
  close(h);

  % One picture of 10 rows of 8 images, a white gap of two pixels between them.
  per_class = 8;
  cell_size = 30;
  mosaic = ones(numel(names) * cell_size, per_class * cell_size);
  for c = 1:numel(names)
    members = find(double(sv_labels) == c - 1, per_class);
    for j = 1:numel(members)
      image = reshape(model.sv(members(j), :), 28, 28);
      rows = (c - 1) * cell_size + (2:29);
      cols = (j - 1) * cell_size + (2:29);
      mosaic(rows, cols) = 1 - image / max(1, max(image(:)));
    end
  end
  h = hidden_figure([0, 0, 700, 820]);
  imagesc(mosaic, [0, 1]);
  colormap(gray(64));
  axis image;
  set(gca, 'xtick', [], 'ytick', cell_size * (1:numel(names)) - cell_size / 2, 'yticklabel', names);
  title('the first support vectors of every class, in order of selection');
  print(h, '-dpng', '-r100', files{3});
  close(h);
end
