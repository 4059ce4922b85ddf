% READ_GZIPPED_NUMBERS  Every number of a gzipped text file (commas or blanks between
% them), as one column, in the file's order.
function values = read_gzipped_numbers (file)
  [status, text] = system (sprintf ("gzip -dc '%s'", file));
  if (status != 0)
    error ("read_gzipped_numbers: cannot read %s", file);
  endif
  values = sscanf (strrep (text, ",", " "), "%f");
endfunction
