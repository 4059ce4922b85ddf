function A = skm_read_idx(file)
% SKM_READ_IDX  Read an array from an IDX file, gzipped or not (the MNIST file format).
%
%   A = skm_read_idx(file)
%
%   An IDX file holds one array: two zero bytes, a type byte, the number of
%   dimensions, every dimension as a big-endian 32-bit count, then the elements in
%   row-major order (the last index fastest), big-endian.  A file whose name ends in
%   .gz is unpacked first (by the gzip program in Octave, by gunzip in MATLAB) into
%   a temporary folder that is removed afterwards.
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
%   Example: a classifier of 6000 Fashion-MNIST images, accuracy on 2000 test images.
%   The files come with Debian's package dataset-fashion-mnist (apt-get install
%   dataset-fashion-mnist); without them the example says so and stops.
%     folder = '/usr/share/datasets/fashion-mnist';   % Debian's dataset-fashion-mnist
%     if exist(fullfile(folder, 'train-images-idx3-ubyte.gz'), 'file') ~= 2
%       disp(['no Fashion-MNIST files in ' folder ': install the Debian package dataset-fashion-mnist'])
%     else
%       X = skm_read_idx(fullfile(folder, 'train-images-idx3-ubyte.gz'));
%       y = skm_read_idx(fullfile(folder, 'train-labels-idx1-ubyte.gz'));
%       Xt = skm_read_idx(fullfile(folder, 't10k-images-idx3-ubyte.gz'));
%       yt = skm_read_idx(fullfile(folder, 't10k-labels-idx1-ubyte.gz'));
%       X = double(reshape(X, size(X, 1), [])) / 255;
%       Xt = double(reshape(Xt, size(Xt, 1), [])) / 255;
%       model = skm_fit(X(1:6000, :), y(1:6000), 'Standardize', false);
%       accuracy = mean(skm_predict(model, Xt(1:2000, :)) == yt(1:2000))
%     end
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
    unpacked = unpack_gzip(file, folder);
    removal = onCleanup(@() remove_unpacked(unpacked, folder));
    A = read_unpacked(unpacked, file);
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

function unpacked = unpack_gzip(file, folder)
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    % Octave's gunzip unpacks beside the packed file, which may be read-only, and
    % changes the working folder meanwhile; gzip itself writes where it is told.
    unpacked = fullfile(folder, 'unpacked');
    [status, output] = system(sprintf('gzip -dc %s > %s', shell_quoted(file), shell_quoted(unpacked)));
    if status ~= 0
      remove_unpacked(unpacked, folder);
      error('skm:file', 'skm_read_idx: cannot unpack %s: %s', file, strtrim(output));
    end
  else
    names = gunzip(file, folder);
    unpacked = names{1};
  end
end

function text = shell_quoted(text)
  if ispc()
    text = ['"' text '"'];
  else
    text = ['''' strrep(text, '''', '''\''''') ''''];
  end
end

function remove_unpacked(path, folder)
  if exist(path, 'file') == 2
    delete(path);
  end
  rmdir(folder);
end

%!function write_idx(file, type, A, extra)
%!  % The file order is row-major: the last index runs fastest.
%!  precisions = {8, 'uint8'; 9, 'int8'; 11, 'int16'; 12, 'int32'; 13, 'single'; 14, 'double'};
%!  fid = fopen(file, 'w', 'ieee-be');
%!  dims = size(A);
%!  if iscolumn(A)
%!    dims = numel(A);
%!  else
%!    A = permute(A, numel(dims):-1:1);
%!  end
%!  fwrite(fid, [0, 0, type, numel(dims)], 'uint8');
%!  fwrite(fid, dims, 'uint32');
%!  fwrite(fid, A, precisions{[precisions{:, 1}] == type, 2});
%!  fwrite(fid, extra, 'uint8');
%!  fclose(fid);
%!endfunction

%!test
%! % Every element type, one to three dimensions, plain and gzipped.
%! folder = tempname();  mkdir(folder);
%! cases = {8, uint8(reshape(0:59, 3, 4, 5)); 9, int8([-128; -1; 0; 127]); ...
%!          11, int16([-300, 2; 7, 30000]); 12, int32([-2^31; 2^31 - 1]); ...
%!          13, single([1.5, -2.25, 1e30]); 14, reshape(pi * (1:24), 2, 3, 4)};
%! for k = 1:rows(cases)
%!   file = fullfile(folder, sprintf('case%d-ubyte', k));
%!   write_idx(file, cases{k, 1}, cases{k, 2}, []);
%!   A = skm_read_idx(file);
%!   assert(class(A), class(cases{k, 2}));
%!   assert(A, cases{k, 2});
%!   gzip(file);
%!   assert(skm_read_idx([file '.gz']), cases{k, 2});
%!   delete(file);  delete([file '.gz']);
%! end
%! rmdir(folder);

%!test
%! % Images: A(i, r, c), so an image reshaped to 28 x 28 stands upright.
%! folder = tempname();  mkdir(folder);
%! file = fullfile(folder, 'images');
%! image = uint8(repmat((1:28)', 1, 28));   % rows numbered top to bottom
%! write_idx(file, 8, reshape([image(:)'; 2 * image(:)'], 2, 28, 28), []);
%! A = skm_read_idx(file);
%! X = reshape(A, 2, []);
%! assert(reshape(X(1, :), 28, 28), image);
%! assert(reshape(X(2, :), 28, 28), 2 * image);
%! delete(file);  rmdir(folder);

%!test
%! % A file cut short, or with bytes after its elements, is refused.
%! folder = tempname();  mkdir(folder);
%! file = fullfile(folder, 'bad');
%! write_idx(file, 8, uint8(1:10)', 7);
%! fail('skm_read_idx(file)', 'goes on after its 10 elements');
%! fid = fopen(file, 'w');  fwrite(fid, [0, 0, 8, 1, 0, 0, 0, 10, 1, 2], 'uint8');  fclose(fid);
%! fail('skm_read_idx(file)', 'holds 2 of the 10 elements');
%! fid = fopen(file, 'w');  fwrite(fid, [31, 139, 8, 0], 'uint8');  fclose(fid);
%! fail('skm_read_idx(file)', 'not an IDX file: it starts with bytes \[31 139 8 0\]');
%! delete(file);  rmdir(folder);

%!test
%! % Messages that name what was given.
%! fail('skm_read_idx(''/nonexistent/x.gz'')', 'no file /nonexistent/x.gz');
%! fail('skm_read_idx(3)', 'must be a char row, got double 3');

%!error id=skm:file skm_read_idx('/nonexistent/x.gz')
%!error id=skm:file skm_read_idx(3)
%!error id=skm:notEnoughInputs skm_read_idx()
