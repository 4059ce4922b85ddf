function slurm_write_bytes(file, bytes)
% SLURM_WRITE_BYTES  Write bytes to file by rename: to a temporary name in the same
% folder first, so that a reader never sees a file half written.
  [folder, name, ext] = fileparts(file);
  [~, unique_part] = fileparts(tempname());
  temporary = fullfile(folder, ['.tmp-' name ext '-' unique_part]);
  fid = fopen(temporary, 'w');
  if fid < 0
    error('skm:clusterWrite', 'skm_tune: cannot write %s', temporary);
  end
  count = fwrite(fid, bytes, 'uint8');
  if fclose(fid) ~= 0 || count ~= numel(bytes)
    delete(temporary);
    error('skm:clusterWrite', 'skm_tune: writing %s failed after %d of %d bytes', temporary, count, numel(bytes));
  end
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    [status, message] = rename(temporary, file);
    moved = status == 0;
  else
    [moved, message] = movefile(temporary, file, 'f');
  end
  if ~moved
    delete(temporary);
    error('skm:clusterWrite', 'skm_tune: cannot rename %s to %s: %s', temporary, file, message);
  end
end

%!test
%! % The file holds the bytes, replaced whole, and no temporary name is left beside it.
%! folder = tempname();
%! mkdir(folder);
%! unwind_protect
%!   file = fullfile(folder, 'a.skd');
%!   slurm_write_bytes(file, uint8(1:10));
%!   slurm_write_bytes(file, uint8([7, 8]));
%!   assert(slurm_read_bytes(file), uint8([7; 8]));
%!   listed = dir(folder);
%!   assert(sort({listed.name}), {'.', '..', 'a.skd'});
%! unwind_protect_cleanup
%!   rmdir(folder, 's');
%! end_unwind_protect

%!error id=skm:clusterWrite slurm_write_bytes(fullfile(tempname(), 'a.skd'), uint8(1))
%!error id=skm:clusterRead slurm_read_bytes(fullfile(tempname(), 'a.skd'))
