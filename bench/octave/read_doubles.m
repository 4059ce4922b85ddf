% READ_DOUBLES  Reads raw doubles written by write_doubles into a matrix of the given size.
function v = read_doubles(path, sz)
  fid = fopen(path, 'r');
  v = fread(fid, sz, 'double');
  fclose(fid);
end
