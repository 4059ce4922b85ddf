function write_grid(file, varargin)
% WRITE_GRID  The rows that a benchmark's Python side reads: each argument a vector
% on a line of its own, whole numbers as such, other values to all their digits.
  out = fopen(file, 'w');
  for k = 1:numel(varargin)
    v = varargin{k};
    if all(v == round(v))
      fprintf(out, '%d ', v);
    else
      fprintf(out, '%.17g ', v);
    end
    fprintf(out, '\n');
  end
  fclose(out);
end
