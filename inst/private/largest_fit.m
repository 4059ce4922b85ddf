function n = largest_fit(strategy, T)
% LARGEST_FIT  The samples of the largest fit of a strategy for the n x K class
% outputs T (+1/-1): a pair of classes for one-vs-one, all samples otherwise.
  if strcmp(strategy, 'one-vs-one')
    counts = sort(sum(T > 0, 1), 'descend');
    n = counts(1) + counts(2);
  else
    n = size(T, 1);
  end
end
