function X = check_samples(X, name, caller)
% CHECK_SAMPLES  A real matrix of finite values, one sample per row, as doubles.
  if ~(isnumeric(X) || islogical(X)) || ~isreal(X) || ndims(X) ~= 2 || issparse(X)
    error('skm:samples', '%s: %s must be a real full matrix with one sample per row, got a %s%s of size %s', ...
          caller, name, complex_word(X), class(X), mat2str(size(X)));
  end
  if isempty(X)
    error('skm:samples', '%s: %s is empty (size %s)', caller, name, mat2str(size(X)));
  end
  X = double(X);
  bad = ~isfinite(X);
  if any(bad(:))
    [i, j] = find(bad, 1);
    error('skm:samples', '%s: %s(%d, %d) is %g: every value must be finite', ...
          caller, name, i, j, X(i, j));
  end
end

function word = complex_word(X)
  word = '';
  if isnumeric(X) && ~isreal(X)
    word = 'complex ';
  end
end
