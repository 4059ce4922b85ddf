function bytes = slurm_encode(value)
% SLURM_ENCODE  Plain data as bytes of the Slurm engine's own format, which holds no
% code: real double matrices, char matrices of 8-bit codes, logical matrices and struct
% arrays of them.
%
%   bytes = slurm_encode(value)
%
%   bytes (uint8 row) is the magic 'SKMDATA1', a uint32 1 that tells the byte order,
%   then the value: a kind byte (1 double, 2 char, 3 struct, 4 logical), its rows and
%   columns as uint64, and
%     double  rows * cols doubles, column-major;
%     char    rows * cols codes, one byte each;
%     logical rows * cols bytes, 0 or 1;
%     struct  a uint32 count of fields, each name as a byte of its length and its
%             characters, then the values of every element (column-major), field by
%             field.
%   Numbers are in the machine's byte order, which SLURM_DECODE checks.  Anything
%   else (complex, sparse, integer, cell, more than two dimensions, a code
%   above 255) is refused with skm:clusterData: what goes to a file is what comes back.
  bytes = [uint8('SKMDATA1'), typecast(uint32(1), 'uint8'), value_bytes(value)];
end

function bytes = value_bytes(v)
  if ndims(v) ~= 2
    refuse(v);
  end
  dims = typecast(uint64(size(v)), 'uint8');
  if isa(v, 'double') && isreal(v) && ~issparse(v)
    bytes = [uint8(1), dims, typecast(v(:)', 'uint8')];
  elseif ischar(v) && all(double(v(:)) <= 255)
    bytes = [uint8(2), dims, uint8(v(:)')];
  elseif islogical(v) && ~issparse(v)
    bytes = [uint8(4), dims, uint8(v(:)')];
  elseif isstruct(v)
    names = fieldnames(v);
    parts = cell(1, 2 + numel(names) * (1 + numel(v)));
    parts{1} = [uint8(3), dims];
    parts{2} = typecast(uint32(numel(names)), 'uint8');
    for f = 1:numel(names)
      parts{2 + f} = [uint8(numel(names{f})), uint8(names{f})];
    end
    k = 2 + numel(names);
    for e = 1:numel(v)
      for f = 1:numel(names)
        k = k + 1;
        parts{k} = value_bytes(v(e).(names{f}));
      end
    end
    bytes = [parts{:}];
  else
    refuse(v);
  end
end

function refuse(v)
  error('skm:clusterData', ['slurm_encode: only real double, char and logical matrices and structs of them ' ...
                            'are written, got %s'], shown(v));
end

%!test
%! % Every kind, empty ones too, comes back as it went, nested structs included.
%! v = struct('a', {[1, -Inf; -0, 2.5], zeros(0, 3)}, 'name', {'greedy_train', ''}, ...
%!            'inner', {struct('x', {1; 2}), struct()});
%! bytes = slurm_encode(v);
%! assert(class(bytes), 'uint8');
%! assert(char(bytes(1:8)), 'SKMDATA1');
%! assert(isequal(slurm_decode(bytes, 'test'), v));
%! assert(1 / slurm_decode(bytes, 'test')(1).a(2, 1), -Inf);
%! assert(isnan(slurm_decode(slurm_encode(NaN), 'test')));
%! assert(isequal(slurm_decode(slurm_encode(zeros(2, 0)), 'test'), zeros(2, 0)));
%! assert(isequal(slurm_decode(slurm_encode(['ab'; 'cd']), 'test'), ['ab'; 'cd']));
%! assert(isequal(slurm_decode(slurm_encode([true, false; false, true]), 'test'), [true, false; false, true]));

%!error <only real double, char and logical matrices and structs of them are written, got complex double> slurm_encode(1i)
%!error id=skm:clusterData slurm_encode(struct('f', {{1}}))
%!error id=skm:clusterData slurm_encode(sparse(true))
%!error id=skm:clusterData slurm_encode(int8(1))
%!error id=skm:clusterData slurm_encode(zeros(2, 2, 2))
%!error id=skm:clusterData slurm_encode(@sin)
