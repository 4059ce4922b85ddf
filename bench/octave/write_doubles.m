% WRITE_DOUBLES  Writes the values as raw doubles in the machine's byte order.
function write_doubles(path, values)
  fid = fopen(path, 'w');
  fwrite(fid, values, 'double');
  fclose(fid);
end
