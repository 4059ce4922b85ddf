function tune_patience(names, patiences)
% TUNE_PATIENCE  How short a Patience keeps SKM_TUNE's choice: its default grid and
% five folds on small data sets, with every fit to Tol (Patience Inf) and with the
% fits cut after a number of selections without a better held-out mse.
%
%   tune_patience(names, patiences)
%
%   names: data sets of SKLEARN_DATA (default: iris, wine, breast_cancer, digits,
%   diabetes); patiences: the values tried (default 25, 50, 100, 150, 200, 300).  Prints,
%   for each, the time of the fits, the chosen setting, size and score, and whether
%   they are those of the full curves.
  if nargin < 1
    names = {'iris', 'wine', 'breast_cancer', 'digits', 'diabetes'};
  end
  if nargin < 2
    patiences = [25, 50, 100, 150, 200, 300];
  end
  warning('off', 'skm:gridEdge');
  fprintf('%-14s %8s %8s %10s %6s %6s %10s  %s\n', 'data', 'patience', 'seconds', 'gamma', 'cost', ...
          'size', 'score', 'as the full curves');
  for k = 1:numel(names)
    [X, y] = sklearn_data(names{k});
    [full, results] = skm_tune(X, y, 'Patience', Inf, 'Verbose', false);
    line(names{k}, Inf, results, full, '');
    for p = patiences
      [best, cut] = skm_tune(X, y, 'Patience', p, 'Verbose', false);
      same = isequal(best, full) && min(cut.score(:)) == min(results.score(:));
      line(names{k}, p, cut, best, yes_no(same));
    end
  end
end

function line(name, patience, results, best, same)
  fprintf('%-14s %8g %8.2f %10.4g %6g %6d %10.5g  %s\n', name, patience, results.seconds, best.Gamma, ...
          best.Cost, best.MaxSV, min(results.score(:)), same);
end

function text = yes_no(same)
  if same
    text = 'yes';
  else
    text = 'no';
  end
end
