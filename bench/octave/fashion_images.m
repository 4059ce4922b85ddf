% FASHION_IMAGES  The first n images of Debian's Fashion-MNIST and their labels.
%
%   [X, labels] = fashion_images(prefix, n)
%
%   prefix is 'train' or 't10k'.  X holds one image a column, its pixels in the files'
%   order (row by row), scaled to [0, 1].
function [X, labels] = fashion_images(prefix, n)
  source = '/usr/share/datasets/fashion-mnist';
  A = skm_read_idx(fullfile(source, [prefix '-images-idx3-ubyte.gz']));
  X = double(reshape(permute(A(1:n, :, :), [3 2 1]), [], n)) / 255;
  y = skm_read_idx(fullfile(source, [prefix '-labels-idx1-ubyte.gz']));
  labels = double(y(1:n));
end
