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
%   fresh temporary folder.  The file is read in pieces of at most 4 MB, so Ctrl-C
%   stops a read within a fraction of a second (but for the one step that makes the
%   result array), and nothing is left behind on any path.
%
%   Only the file named is read: a relative name is taken from the current folder
%   alone (never from the load path), and it must be a regular file once links are
%   followed, so that a pipe, a device or a folder is refused before anything waits
%   on it.  Before the result is made, the file's size (a gzipped file's most that it
%   can unpack to) must hold what the header promises, and the array (twice its size
%   for a gzipped file, whose pieces wait until all have come) must fit in the memory
%   that the process may still take, as the plug-ins tell it (kernel_predict must
%   be on the path): a header that promises more is refused at once (skm:format,
%   skm:memory).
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
  % Octave's fopen looks for a relative name along the load path too.
  full_name = absolute_name(file);
  check_regular(full_name, file);
  if ~(numel(file) > 3 && strcmpi(file(end - 2:end), '.gz'))
    [source, closing] = open_plain(full_name, file);
    A = read_idx(source, file);
    return
  end
  % Everything written goes into a folder of its own, made fresh, and removed with all
  % of it on every path once it is made.
  folder = tempname();
  [made, message] = mkdir(folder);
  if ~made || ~isempty(message)
    error('skm:file', 'skm_read_idx: cannot make a fresh temporary folder %s: %s', folder, ...
          strtrim([message, ' ']));
  end
  removal = onCleanup(@() remove_folder(folder));
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    % Octave only (popen2, fcntl, waitpid, kill; a POSIX sh and gzip): gzip writes into
    % a pipe and its complaints into the folder.  The file name reaches gzip as a
    % positional parameter of sh, never as shell text.
    messages = fullfile(folder, 'gzip-messages');
    [to_gzip, fid, pid] = popen2('sh', {'-c', 'exec gzip -dc -- "$1" 2>"$2"', 'sh', file, messages});
    stopping = onCleanup(@() stop_gzip(to_gzip, fid, pid));
    fcntl(fid, F_SETFL, 0);   % popen2's pipe does not block: fread must wait for gzip
    info = stat(full_name);
    source = struct('fid', fid, 'bytes', [], 'packed_bytes', info.size, ...
                    'ended', @() gzip_ended(fid, pid, messages, file));
    A = read_idx(source, file);
    source.ended();   % gzip checks its data's length and CRC only at the end
  else
    names = gunzip(full_name, folder);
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
  % A gzipped file's pieces and the array they fill are held at once.
  needed = count * bytes * (1 + isempty(source.bytes));
  room = plugin_limits('skm_read_idx', 'memory');
  if needed > room
    error('skm:memory', ['skm_read_idx: %s holds a %s array of %s, %s to read, more than the %s ' ...
                         'that this process may still take'], ...
          file, shape, precision, byte_text(needed), byte_text(room));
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

% The name as Octave's fopen takes it to mean the file in the current folder.
function path = absolute_name(file)
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    path = make_absolute_filename(file);
  elseif isempty(regexp(file, '^([/\\]|[A-Za-z]:)', 'once'))
    path = fullfile(pwd(), file);
  else
    path = file;
  end
end

% Refuses a name that is not a regular file once links are followed: a pipe without a
% writer would never return, a device might never end.
function check_regular(path, file)
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    [info, failed] = stat(path);
    if failed
      error('skm:file', 'skm_read_idx: no file %s', file);
    end
    kinds = struct('d', 'a folder', 'p', 'a pipe (FIFO)', 'c', 'a character device', 'b', 'a block device', ...
                   's', 'a socket');
    if ~S_ISREG(info.mode)
      error('skm:file', 'skm_read_idx: %s is %s, not a regular file: only regular files are read', ...
            file, kinds.(info.modestr(1)));
    end
  elseif ~java.io.File(path).isFile()
    % MATLAB (untested): the same test through Java ("a normal file"), which follows links.
    if exist(path, 'file') == 0
      error('skm:file', 'skm_read_idx: no file %s', file);
    end
    error('skm:file', 'skm_read_idx: %s is not a regular file: only regular files are read', file);
  end
end

function text = byte_text(bytes)
  if bytes < 2^20
    text = sprintf('%d bytes', bytes);
  elseif bytes < 2^30
    text = sprintf('%.4g MB', bytes / 2^20);
  else
    text = sprintf('%.4g GB', bytes / 2^30);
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

%!function restore_path(saved, folder)
%!  path(saved);
%!  cd(folder);
%!endfunction

%!test
%! % Only the file named, and only a regular file: a pipe without a writer, a link to
%! % it, a folder and a device that never ends are refused at once (none would
%! % return), a link to a file is read; a relative name is looked for in the current
%! % folder alone, never along the load path.
%! folder = tempname();  mkdir(folder);
%! saved = path();  here = pwd();
%! restore = onCleanup(@() restore_path(saved, here));
%! write_idx(fullfile(folder, 'data'), 8, uint8(1:5)', []);
%! mkfifo(fullfile(folder, 'pipe'), 600);   % the mode's octal digits
%! symlink(fullfile(folder, 'pipe'), fullfile(folder, 'to-pipe.gz'));
%! symlink(fullfile(folder, 'data'), fullfile(folder, 'to-data'));
%! cases = {fullfile(folder, 'pipe'),      'is a pipe \(FIFO\), not a regular file';
%!          fullfile(folder, 'to-pipe.gz'), 'is a pipe \(FIFO\), not a regular file';
%!          folder,                         'is a folder, not a regular file';
%!          '/dev/zero',                    'is a character device, not a regular file'};
%! for k = 1:rows(cases)
%!   fail(sprintf('skm_read_idx(''%s'')', cases{k, 1}), ['^skm_read_idx: .* ' cases{k, 2}]);
%! end
%! assert(skm_read_idx(fullfile(folder, 'to-data')), uint8(1:5)');
%! addpath(folder);
%! cd(tempdir());
%! fail('skm_read_idx(''data'')', '^skm_read_idx: no file data$');
%! cd(folder);
%! assert(skm_read_idx('data'), uint8(1:5)');
%! clear restore;
%! confirm_recursive_rmdir(false, 'local');
%! rmdir(folder, 's');

%!test
%! % A header that promises more than the process may take is refused before the
%! % array is made: a sparse file of the size the header promises, beyond the memory
%! % that the plug-ins report.  Without the plug-ins the reader says which addpath
%! % to run.
%! folder = tempname();  mkdir(folder);
%! file = fullfile(folder, 'large');
%! room = kernel_predict('limits').memory_bytes;
%! columns = 2^31;
%! rows = ceil(4 * room / (8 * columns));   % well beyond it, whatever frees meanwhile
%! fid = fopen(file, 'w', 'ieee-be');
%! fwrite(fid, [0, 0, 14, 2], 'uint8');
%! fwrite(fid, [rows, columns], 'uint32');
%! fclose(fid);
%! % The elements as a hole, which takes no disk (Octave's fseek stops at the end).
%! [in, out, pid] = popen2('truncate', {'-s', sprintf('%d', 12 + 8 * rows * columns), '--', file});
%! fclose(in);  fclose(out);
%! [~, status] = waitpid(pid);
%! assert(status, 0);
%! fail('skm_read_idx(file)', sprintf(['^skm_read_idx: .*large holds a %d x 2147483648 array of ' ...
%!      'double, [0-9.]+ GB to read, more than the [0-9.]+ [GM]B that this process may still take$'], rows));
%! saved = path();
%! restore = onCleanup(@() path(saved));
%! rmpath(fileparts(which('kernel_predict')));
%! write_idx(file, 8, uint8(1:3)', []);
%! try
%!   skm_read_idx(file);
%!   error('read without the plug-ins');
%! catch err
%!   assert(err.identifier, 'skm:plugins');
%!   assert(! isempty(regexp(err.message, '^skm_read_idx: the plug-in kernel_predict is not on the path: .*addpath\(', 'once')), err.message);
%! end
%! clear restore;
%! delete(file);  rmdir(folder);

%!function folder = fixed_tempname()
%!  folder = fullfile(tempdir(), 'skm_read_idx_fixed_tempname');
%!endfunction

%!test
%! % The temporary folder of a gzipped read is made fresh: one that is there already
%! % is neither used nor emptied.
%! shim = tempname();  mkdir(shim);
%! fid = fopen(fullfile(shim, 'tempname.m'), 'w');
%! fprintf(fid, 'function f = tempname()\n  f = fullfile(tempdir(), ''skm_read_idx_fixed_tempname'');\nend\n');
%! fclose(fid);
%! taken = fixed_tempname();  mkdir(taken);
%! keep = fullfile(taken, 'keep');  fclose(fopen(keep, 'w'));
%! file = [tempname() '.gz'];
%! copyfile(fullfile(shim, 'tempname.m'), [file(1:end - 3) '.m']);   % any small file
%! gzip([file(1:end - 3) '.m']);  movefile([file(1:end - 3) '.m.gz'], file);
%! saved = path();
%! restore = onCleanup(@() path(saved));
%! addpath(shim);
%! fail('skm_read_idx(file)', ['^skm_read_idx: cannot make a fresh temporary folder ' taken ': directory exists$']);
%! clear restore;
%! assert(exist(keep, 'file'), 2);
%! delete(keep);  rmdir(taken);  delete(file);  delete([file(1:end - 3) '.m']);
%! delete(fullfile(shim, 'tempname.m'));  rmdir(shim);

%!test
%! % Messages that name what was given.
%! fail('skm_read_idx(''/nonexistent/x.gz'')', 'no file /nonexistent/x.gz');
%! fail('skm_read_idx(3)', 'must be a char row, got double 3');

%!error id=skm:file skm_read_idx('/nonexistent/x.gz')
%!error id=skm:file skm_read_idx(3)
%!error id=skm:notEnoughInputs skm_read_idx()
