function [code, votes] = pair_votes(decision, pairs, n_classes)
% PAIR_VOTES  The classes that a one-vs-one model's pairs vote for, as skm_predict
% labels them and skm_tune scores its folds.
%
%   [code, votes] = pair_votes(decision, pairs, n_classes)
%
%   decision is m x S, column s the value of the pair pairs(s, :) = [i, j];
%   code is m x 1, the class position of every sample, votes m x n_classes.  Pair
%   [i, j] votes for j where its value is positive, for i otherwise.  Among the
%   classes of most votes the largest sum of the pairs' values toward it wins (+value
%   toward j, -value toward i, summed in pair order), then the first class.
  m = size(decision, 1);
  votes = zeros(m, n_classes);
  toward = zeros(m, n_classes);
  for s = 1:size(pairs, 1)
    [i, j] = deal(pairs(s, 1), pairs(s, 2));
    second = decision(:, s) > 0;
    votes(:, i) = votes(:, i) + ~second;
    votes(:, j) = votes(:, j) + second;
    toward(:, i) = toward(:, i) - decision(:, s);
    toward(:, j) = toward(:, j) + decision(:, s);
  end
  toward(votes < max(votes, [], 2)) = -Inf;
  [~, code] = max(toward, [], 2);
end
