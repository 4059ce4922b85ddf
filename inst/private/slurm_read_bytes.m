function bytes = slurm_read_bytes(file)
% SLURM_READ_BYTES  The bytes of a file, as a uint8 column.
  fid = fopen(file, 'r');
  if fid < 0
    error('skm:clusterRead', 'skm_tune: cannot read %s', file);
  end
  bytes = fread(fid, Inf, 'uint8=>uint8');
  fclose(fid);
end
