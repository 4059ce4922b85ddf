function text = shown(v)
% SHOWN  A value as an error message names it: short values in full, others by class and size.
  if ischar(v) && size(v, 1) <= 1
    text = ['''' v ''''];
  elseif (isnumeric(v) || islogical(v)) && numel(v) <= 4 && ndims(v) == 2
    text = sprintf('%s %s', class(v), mat2str(v));
  else
    text = sprintf('a %s of size %s', class(v), mat2str(size(v)));
  end
end
