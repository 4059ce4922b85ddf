function A = skm_read_idx(file)
% SKM_READ_IDX  Read an array from an IDX file, gzipped or not (the MNIST file format).
%
%   A = skm_read_idx(file)
%
%   An IDX file holds one array: two zero bytes, a type byte, the number of
%   dimensions, every dimension as a big-endian 32-bit count, then the elements in
%   row-major order (the last index fastest), big-endian.  A file whose name ends in
%   .gz is unpacked first, into a temporary folder that is removed afterwards.
%
%   Input
%     file  the file's name.
%   Output
%     A     the array with the file's dimensions in the file's order and element type
%           (type 8: uint8, 9: int8, 11: int16, 12: int32, 13: single, 14: double).
%           A file of 60000 images of 28 x 28 pixels gives A of size 60000 x 28 x 28,
%           A(i, r, c) the pixel of image i in row r and column c, so
%           reshape(A, 60000, []) has one image per row, and
%           reshape(X(i, :), 28, 28) shows image i upright.  One dimension gives a
%           column vector.
%
%   Example: a classifier of 6000 Fashion-MNIST images, accuracy on 2000 test images
%     folder = '/usr/share/datasets/fashion-mnist';
%     X = skm_read_idx(fullfile(folder, 'train-images-idx3-ubyte.gz'));
%     y = skm_read_idx(fullfile(folder, 'train-labels-idx1-ubyte.gz'));
%     Xt = skm_read_idx(fullfile(folder, 't10k-images-idx3-ubyte.gz'));
%     yt = skm_read_idx(fullfile(folder, 't10k-labels-idx1-ubyte.gz'));
%     X = double(reshape(X, size(X, 1), [])) / 255;
%     Xt = double(reshape(Xt, size(Xt, 1), [])) / 255;
%     model = skm_fit(X(1:6000, :), y(1:6000), 'Standardize', false);
%     accuracy = mean(skm_predict(model, Xt(1:2000, :)) == yt(1:2000))
%
%   See also SKM_FIT.

  if nargin < 1
    error('skm:notEnoughInputs', 'skm_read_idx: expected a file name');
  end
  if ~ischar(file) || size(file, 1) ~= 1
    error('skm:file', 'skm_read_idx: the file name must be a char row, got %s', shown(file));
  end
  if exist(file, 'file') ~= 2
    error('skm:file', 'skm_read_idx: no file %s', file);
  end
  if numel(file) > 3 && strcmpi(file(end - 2:end), '.gz')
    folder = tempname();
    if ~mkdir(folder)
      error('skm:file', 'skm_read_idx: cannot make the temporary folder %s', folder);
    end
    unpacked = gunzip(file, folder);
    removal = onCleanup(@() remove_unpacked(unpacked{1}, folder));
    A = read_unpacked(unpacked{1}, file);
  else
    A = read_unpacked(file, file);
  end
end

function A = read_unpacked(path, file)
  fid = fopen(path, 'r', 'ieee-be');
  if fid < 0
    error('skm:file', 'skm_read_idx: cannot open %s', file);
  end
  closing = onCleanup(@() fclose(fid));
  magic = fread(fid, 4, 'uint8')';
  types = [8, 9, 11, 12, 13, 14];
  precisions = {'uint8', 'int8', 'int16', 'int32', 'single', 'double'};
  if numel(magic) < 4 || any(magic(1:2) ~= 0) || ~any(magic(3) == types) || magic(4) < 1
    error('skm:format', 'skm_read_idx: %s is not an IDX file: it starts with bytes %s', ...
          file, mat2str(magic));
  end
  dims = fread(fid, magic(4), 'uint32')';
  if numel(dims) < magic(4)
    error('skm:format', 'skm_read_idx: %s ends within its %d dimensions', file, magic(4));
  end
  precision = precisions{magic(3) == types};
  count = prod(dims);
  data = fread(fid, count, ['*' precision]);
  if numel(data) < count
    error('skm:format', 'skm_read_idx: %s holds %d of the %d elements of a %s array', ...
          file, numel(data), count, strjoin(arrayfun(@num2str, dims, 'UniformOutput', false), ' x '));
  end
  fread(fid, 1, 'uint8');
  if ~feof(fid)
    error('skm:format', 'skm_read_idx: %s goes on after its %d elements', file, count);
  end
  % Row-major in the file: reversed dimensions read column-major, then turned back.
  if numel(dims) == 1
    A = data;
  else
    A = permute(reshape(data, fliplr(dims)), numel(dims):-1:1);
  end
end

function remove_unpacked(path, folder)
  delete(path);
  rmdir(folder);
end
