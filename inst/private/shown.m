function text = shown(v)
% SHOWN  A value as an error message names it: short values in full, others by class and size.
  if ischar(v) && ndims(v) == 2 && (size(v, 1) == 1 || isequal(size(v), [0, 0]))
    text = ['''' v ''''];
  elseif (isnumeric(v) || islogical(v)) && numel(v) <= 4 && ndims(v) == 2
    text = sprintf('%s %s', type_text(v), mat2str(v));
  else
    text = sprintf('a %s of size %s', type_text(v), mat2str(size(v)));
  end
end

function text = type_text(v)
  text = class(v);
  if isnumeric(v) && ~isreal(v)
    text = ['complex ' text];
  end
  if issparse(v)
    text = ['sparse ' text];
  end
end
