function value = slurm_decode(bytes, what)
% SLURM_DECODE  The value that SLURM_ENCODE wrote, read as data and nothing else.
%
%   value = slurm_decode(bytes, what)
%
%   bytes is a uint8 vector, what names where it came from in the messages.  Every
%   count is held against the bytes that are left before anything is made of it,
%   structs nest at most three deep with at most MOST_FIELDS fields of valid,
%   distinct names, and the value must end at the last byte; anything else is
%   refused with skm:clusterData.  Only doubles, chars, logicals and structs of them
%   come out.
  bytes = bytes(:)';
  header = [uint8('SKMDATA1'), typecast(uint32(1), 'uint8')];
  if numel(bytes) < numel(header) || ~isequal(bytes(1:8), header(1:8))
    refuse(what, 'it does not start as one');
  end
  if ~isequal(bytes(9:12), header(9:12))
    refuse(what, 'it was written on a machine of the other byte order');
  end
  [value, at] = read_value(bytes, numel(header) + 1, 1, what);
  if at ~= numel(bytes) + 1
    refuse(what, sprintf('%d bytes follow its value', numel(bytes) + 1 - at));
  end
end

function [v, at] = read_value(bytes, at, depth, what)
  most_depth = 3;
  most_fields = 64;
  [kind, at] = take(bytes, at, 1, what);
  [dims, at] = take(bytes, at, 16, what);
  dims = double(typecast(dims, 'uint64'));
  count = dims(1) * dims(2);
  left = numel(bytes) - at + 1;
  switch kind
    case 1
      if count > left / 8
        refuse(what, sprintf('a %dx%d double matrix is longer than the %d bytes left', dims(1), dims(2), left));
      end
      [data, at] = take(bytes, at, 8 * count, what);
      v = reshape(typecast(data, 'double'), dims(1), dims(2));
    case 2
      if count > left
        refuse(what, sprintf('a %dx%d char matrix is longer than the %d bytes left', dims(1), dims(2), left));
      end
      [data, at] = take(bytes, at, count, what);
      v = reshape(char(data), dims(1), dims(2));
    case 4
      if count > left
        refuse(what, sprintf('a %dx%d logical matrix is longer than the %d bytes left', dims(1), dims(2), left));
      end
      [data, at] = take(bytes, at, count, what);
      if any(data > 1)
        refuse(what, 'a logical matrix holds a byte other than 0 and 1');
      end
      v = reshape(logical(data), dims(1), dims(2));
    case 3
      if depth > most_depth
        refuse(what, sprintf('its structs nest more than %d deep', most_depth));
      end
      [n_fields, at] = take(bytes, at, 4, what);
      n_fields = double(typecast(n_fields, 'uint32'));
      % Every value takes at least the 17 bytes of its kind and size.
      if n_fields > most_fields || count * n_fields * 17 > left
        refuse(what, sprintf('a %dx%d struct of %d fields does not fit', dims(1), dims(2), n_fields));
      end
      names = cell(n_fields, 1);
      for f = 1:n_fields
        [len, at] = take(bytes, at, 1, what);
        [name, at] = take(bytes, at, double(len), what);
        names{f} = char(name);
        if ~isvarname(names{f}) || any(strcmp(names{f}, names(1:f - 1)))
          refuse(what, sprintf('field %d has a bad or repeated name', f));
        end
      end
      if n_fields == 0
        v = repmat(struct(), dims(1), dims(2));
      else
        v = repmat(cell2struct(cell(n_fields, 1), names, 1), dims(1), dims(2));
      end
      for e = 1:count
        for f = 1:n_fields
          [v(e).(names{f}), at] = read_value(bytes, at, depth + 1, what);
        end
      end
    otherwise
      refuse(what, sprintf('it holds a value of unknown kind %d', kind));
  end
end

function [part, at] = take(bytes, at, count, what)
  if count > numel(bytes) - at + 1
    refuse(what, 'it ends early');
  end
  part = bytes(at:at + count - 1);
  at = at + count;
end

function refuse(what, why)
  error('skm:clusterData', '%s is not a file of skm_tune''s Slurm engine: %s', what, why);
end

%!shared good
%! good = slurm_encode(struct('input', 'abc', 'fits', struct('alpha', {[1; 2]}, 'info', struct('stop', 'tol'))));

%!test
%! assert(slurm_decode(good, 'r').fits.info.stop, 'tol');

%!test
%! % Damaged or hostile bytes are refused with the reason, never a crash or a huge
%! % allocation: cut short, a size beyond the bytes left, an unknown kind, a bad
%! % field name, bytes after the value, the other byte order, structs nested deep.
%! huge = good;  huge(14:21) = typecast(uint64(2^50), 'uint8');
%! unknown = good;  unknown(13) = 9;
%! badname = strrep(char(good), 'input', 'in put');
%! many = [good(1:12), uint8(3), typecast(uint64([1, 2^40]), 'uint8'), typecast(uint32(1), 'uint8'), uint8(1), uint8('a')];
%! swapped = good;  swapped(9:12) = swapped(12:-1:9);
%! deep = struct('a', struct('b', struct('c', struct('d', 1))));
%! not_bit = slurm_encode(true);  not_bit(end) = 2;
%! cases = {good(1:end - 1), 'a 1x3 char matrix is longer than the 2 bytes left';
%!          good(1:31), 'it ends early';
%!          huge, 'struct of 2 fields does not fit';
%!          unknown, 'unknown kind 9';
%!          uint8(badname), 'field 1 has a bad or repeated name';
%!          [good, uint8(0)], '1 bytes follow its value';
%!          swapped, 'other byte order';
%!          many, 'does not fit';
%!          uint8('SKMDATA0'), 'does not start as one';
%!          slurm_encode(deep), 'nest more than 3 deep';
%!          not_bit, 'a byte other than 0 and 1'};
%! for k = 1:rows(cases)
%!   try
%!     slurm_decode(cases{k, 1}, 'records/x.skd');
%!     error('case %d was read', k);
%!   catch err
%!     assert(err.identifier, 'skm:clusterData');
%!     assert(! isempty(strfind(err.message, 'records/x.skd is not a file of skm_tune''s Slurm engine')));
%!     assert(! isempty(strfind(err.message, cases{k, 2})), err.message);
%!   end
%! end
%! long = [good(1:12), uint8(1), typecast(uint64([1e6, 1e6]), 'uint8')];
%! fail('slurm_decode(long, ''f'')', 'a 1000000x1000000 double matrix is longer than the 0 bytes left');
