function A = skm_read_idx(file)
% SKM_READ_IDX  Read an array from an IDX file, gzipped or not (the MNIST file format).
%
%   A = skm_read_idx(file)
%
%   An IDX file holds one array: two zero bytes, a type byte, the number of
%   dimensions, every dimension as a big-endian 32-bit count, then the elements in
%   row-major order (the last index fastest), big-endian.  A file whose name ends in
%   .gz is unpacked as it is read: in Octave through a pipe from the gzip program,
%   which is stopped as soon as the data go beyond what the header promises (so a
%   small file that unpacks to gigabytes is refused at once), and whose complaint is
%   passed on when it fails; in MATLAB, which has no such pipe, by its gunzip into a
%   temporary folder.  The file is read in pieces of at most 4 MB, so Ctrl-C stops a
%   read within a fraction of a second (but for the one step that makes the result
%   array), and nothing is left behind on any path.  A gzipped file needs up to twice
%   its unpacked size in memory while it is read.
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
  if ~(numel(file) > 3 && strcmpi(file(end - 2:end), '.gz'))
    [source, closing] = open_plain(file, file);
    A = read_idx(source, file);
    return
  end
  % Everything written goes into this folder, whose removal is set before it exists.
  folder = tempname();
  removal = onCleanup(@() remove_folder(folder));
  if ~mkdir(folder)
    error('skm:file', 'skm_read_idx: cannot make the temporary folder %s', folder);
  end
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    % Octave only (popen2, fcntl, waitpid, kill; a POSIX sh and gzip): gzip writes into
    % a pipe and its complaints into the folder.  The file name reaches gzip as a
    % positional parameter of sh, never as shell text.
    messages = fullfile(folder, 'gzip-messages');
    [to_gzip, fid, pid] = popen2('sh', {'-c', 'exec gzip -dc -- "$1" 2>"$2"', 'sh', file, messages});
    stopping = onCleanup(@() stop_gzip(to_gzip, fid, pid));
    fcntl(fid, F_SETFL, 0);   % popen2's pipe does not block: fread must wait for gzip
    info = stat(file);
    source = struct('fid', fid, 'bytes', [], 'packed_bytes', info.size, ...
                    'ended', @() gzip_ended(fid, pid, messages, file));
    A = read_idx(source, file);
    source.ended();   % gzip checks its data's length and CRC only at the end
  else
    names = gunzip(file, folder);
    [source, closing] = open_plain(names{1}, file);
    A = read_idx(source, file);
  end
end

% A file on disk, whose size is known before it is read; CLOSING closes it when the
% caller lets go of it.
function [source, closing] = open_plain(path, file)
  fid = fopen(path, 'r', 'ieee-be');
  if fid < 0
    error('skm:file', 'skm_read_idx: cannot open %s', file);
  end
  closing = onCleanup(@() fclose(fid));
  fseek(fid, 0, 'eof');
  source = struct('fid', fid, 'bytes', ftell(fid), 'ended', @() []);
  fseek(fid, 0, 'bof');
end

% Reads the header, then the elements in pieces of whole rows (the first index).
% SOURCE holds the fid, the byte count of a plain file (else []) and the packed size
% of a gzipped one (packed_bytes), and ended(), which raises the unpacker's own error
% if it failed: a short read, which is the end of the data, asks it first, since
% gzip's complaint says more.
function A = read_idx(source, file)
  fid = source.fid;
  magic = fread(fid, 4, 'uint8', 0, 'ieee-be')';
  types = [8, 9, 11, 12, 13, 14];
  precisions = {'uint8', 'int8', 'int16', 'int32', 'single', 'double'};
  element_bytes = [1, 1, 2, 4, 4, 8];
  if numel(magic) < 4
    source.ended();
  end
  if numel(magic) < 4 || any(magic(1:2) ~= 0) || ~any(magic(3) == types) || magic(4) < 1
    error('skm:format', 'skm_read_idx: %s is not an IDX file: it starts with bytes %s', ...
          file, mat2str(magic));
  end
  dims = fread(fid, magic(4), 'uint32', 0, 'ieee-be')';
  if numel(dims) < magic(4)
    source.ended();
    error('skm:format', 'skm_read_idx: %s ends within its %d dimensions', file, magic(4));
  end
  precision = precisions{magic(3) == types};
  bytes = element_bytes(magic(3) == types);
  count = prod(dims);
  shape = strjoin(arrayfun(@num2str, dims, 'UniformOutput', false), ' x ');
  header_bytes = 4 + 4 * numel(dims);
  if ~isempty(source.bytes)
    held = floor((source.bytes - header_bytes) / bytes);
    if held < count
      error('skm:format', 'skm_read_idx: %s holds %d of the %d elements of a %s array', ...
            file, held, count, shape);
    elseif source.bytes > header_bytes + count * bytes
      error('skm:format', 'skm_read_idx: %s goes on after its %d elements', file, count);
    end
  elseif count * bytes > DEFLATE_MOST_RATIO * source.packed_bytes
    error('skm:format', ['skm_read_idx: %s cannot hold the %d elements of a %s array: ' ...
                         'its %d bytes unpack to at most %d'], ...
          file, count, shape, source.packed_bytes, DEFLATE_MOST_RATIO * source.packed_bytes);
  end

  % A plain file's size vouches for the header, so its array is made at once and filled
  % as the pieces come; a gzipped file's pieces wait until all have come.
  % A row longer than a piece is read whole.
  row = prod(dims(2:end));   % elements of one row A(i, ...)
  rows_per_piece = max(1, floor(PIECE_BYTES / max(1, row * bytes)));
  piece_count = ceil(dims(1) / rows_per_piece);
  vouched = ~isempty(source.bytes);
  if vouched
    A = zeros(dims(1), row, precision);
  else
    pieces = cell(1, piece_count);
  end
  for k = 1:piece_count
    first = (k - 1) * rows_per_piece;
    rows = min(rows_per_piece, dims(1) - first);
    piece = fread(fid, rows * row, ['*' precision], 0, 'ieee-be');
    if numel(piece) < rows * row
      source.ended();
      error('skm:format', 'skm_read_idx: %s holds %d of the %d elements of a %s array', ...
            file, first * row + numel(piece), count, shape);
    end
    if vouched
      A(first + 1:first + rows, :) = turned(piece, dims, rows);
    else
      pieces{k} = piece;
    end
  end
  if ~isempty(fread(fid, 1, 'uint8'))
    error('skm:format', 'skm_read_idx: %s goes on after its %d elements', file, count);
  end
  if ~vouched
    A = zeros(dims(1), row, precision);
    for k = 1:piece_count
      first = (k - 1) * rows_per_piece;
      rows = min(rows_per_piece, dims(1) - first);
      A(first + 1:first + rows, :) = turned(pieces{k}, dims, rows);
      pieces{k} = [];
    end
  end
  A = reshape(A, [dims, 1]);
end

% ROWS rows of the array as rows x (elements of a row), from the file's row-major order:
% their reversed dimensions read column-major, then turned back.
function block = turned(piece, dims, rows)
  if numel(dims) == 1
    block = piece;
  else
    block = reshape(permute(reshape(piece, [fliplr(dims(2:end)), rows]), numel(dims):-1:1), rows, []);
  end
end

% At most this many bytes per read, so that an interrupt is answered between reads.
function bytes = PIECE_BYTES()
  bytes = 2^22;
end

% Deflate codes a 258-byte match in at least two bits, so no gzip file unpacks to more
% than 1032 bytes per packed byte.
function ratio = DEFLATE_MOST_RATIO()
  ratio = 1033;
end

% At the end of gzip's output: closes the pipe (so that a gzip still writing, as
% after an interrupted read, stops too), waits for gzip and raises its complaint if
% it failed.
function gzip_ended(fid, pid, messages, file)
  fclose(fid);
  [~, status] = waitpid(pid);
  if WIFEXITED(status) && WEXITSTATUS(status) == 0
    return
  end
  reason = '';
  if exist(messages, 'file') == 2
    reason = strtrim(fileread(messages));
  end
  if isempty(reason)
    reason = sprintf('gzip ended with status %d', status);
  end
  error('skm:file', 'skm_read_idx: cannot unpack %s: %s', file, reason);
end

% Closes the pipes; a gzip still running (Ctrl-C, or data beyond the header) is
% stopped and waited for, so that neither it nor its output outlives the read.
function stop_gzip(to_gzip, fid, pid)
  fclose(to_gzip);
  if any(fopen('all') == fid)
    fclose(fid);
  end
  if waitpid(pid, WNOHANG) == 0
    kill(pid, SIG().TERM);
    waitpid(pid);
  end
end

function remove_folder(folder)
  if exist(folder, 'dir') ~= 7
    return
  end
  entries = dir(folder);
  for k = 1:numel(entries)
    if ~entries(k).isdir
      delete(fullfile(folder, entries(k).name));
    end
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

%!function bytes = file_bytes(file)
%!  fid = fopen(file, 'r');  bytes = fread(fid, Inf, 'uint8');  fclose(fid);
%!endfunction

%!function put_bytes(file, bytes)
%!  fid = fopen(file, 'w');  fwrite(fid, bytes, 'uint8');  fclose(fid);
%!endfunction

%!function restore_session(temp, folder)
%!  setenv('TMPDIR', temp);
%!  cd(folder);
%!endfunction

%!test
%! % Gzipped files that are wrong, each refused with what is wrong (gzip's own reason
%! % when gzip fails), the bomb as soon as it goes beyond its header; nothing left in the temporary folder and no
%! % gzip left running, not even as a zombie.  A name full of shell syntax is read as
%! % a name.
%! folder = tempname();  mkdir(folder);
%! temp = fullfile(folder, 'temp');  mkdir(temp);
%! saved_temp = getenv('TMPDIR');  setenv('TMPDIR', temp);
%! saved_folder = pwd();  cd(folder);
%! restore = onCleanup(@() restore_session(saved_temp, saved_folder));
%! write_idx('good', 8, uint8(1:200)', []);  gzip('good');
%! packed = file_bytes('good.gz');
%! % A bomb: 4 MB beyond its 12 elements, and its end cut off, which gzip would find
%! % only if it were left to unpack it all.
%! write_idx('bomb', 8, uint8(1:12)', zeros(4e6, 1));  gzip('bomb');
%! bomb = file_bytes('bomb.gz');  put_bytes('bomb.gz', bomb(1:end - 8));
%! write_idx('short', 8, uint8(1:10)', []);
%! short = file_bytes('short');  put_bytes('short', short(1:end - 8));  gzip('short');
%! put_bytes('truncated.gz', packed(1:floor(end / 2)));
%! crc = packed;  crc(end - 6) = 255 - crc(end - 6);  put_bytes('crc.gz', crc);
%! write_idx('plain.gz', 8, uint8(1:200)', []);
%! put_bytes('huge', [0, 0, 14, 2, 255, 255, 255, 255, 0, 0, 0, 2]);  gzip('huge');
%! cases = {'bomb.gz',      'skm:format', 'bomb.gz goes on after its 12 elements$';
%!          'short.gz',     'skm:format', 'short.gz holds 2 of the 10 elements of a 10 array';
%!          'truncated.gz', 'skm:file',   'cannot unpack truncated.gz: gzip: truncated.gz: unexpected end of file';
%!          'crc.gz',       'skm:file',   'cannot unpack crc.gz: gzip: crc.gz: invalid compressed data--crc error';
%!          'plain.gz',     'skm:file',   'cannot unpack plain.gz: gzip: plain.gz: not in gzip format';
%!          'huge.gz',      'skm:format', 'huge.gz cannot hold the 8589934590 elements of a 4294967295 x 2 array: its \d+ bytes unpack to at most \d+$'};
%! for k = 1:rows(cases)
%!   try
%!     skm_read_idx(cases{k, 1});
%!     error('read %s', cases{k, 1});
%!   catch err
%!     assert(err.identifier, cases{k, 2});
%!     assert(! isempty(regexp(err.message, cases{k, 3}, 'once')), err.message);
%!   end
%!   assert(numel(dir(temp)), 2);   % . and ..
%!   assert(strtrim(fileread(sprintf('/proc/%d/task/%d/children', getpid(), getpid()))), '');
%! end
%! strange = 'it''s $(touch pwned) `touch pwned`; name.gz';
%! put_bytes(strange, packed);   % Octave's copyfile would run the name's commands
%! assert(skm_read_idx(strange), uint8(1:200)');
%! assert(exist('pwned', 'file'), 0);
%! assert(numel(dir(temp)), 2);
%! clear restore;
%! confirm_recursive_rmdir(false, 'local');
%! rmdir(folder, 's');

%!test
%! % Messages that name what was given.
%! fail('skm_read_idx(''/nonexistent/x.gz'')', 'no file /nonexistent/x.gz');
%! fail('skm_read_idx(3)', 'must be a char row, got double 3');

%!error id=skm:file skm_read_idx('/nonexistent/x.gz')
%!error id=skm:file skm_read_idx(3)
%!error id=skm:notEnoughInputs skm_read_idx()
