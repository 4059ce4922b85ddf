function tune_grid(folder)
% TUNE_GRID  SKM_TUNE with its defaults on the data sets that tune_grid.py split
% wrote to folder: the time of tuning and refitting, and the held-out accuracy (or
% RMSE for regression).  Writes folder/NAME.grid (the part of every training sample,
% the gammas, the costs) for the grid search that tune_grid.py runs next.
  names = strsplit(strtrim(fileread(fullfile(folder, 'names'))));
  fprintf('%-14s %-24s %8s %10s %7s %6s %10s\n', 'data', 'method', 'seconds', 'gamma', 'C', 'n_SV', 'score');
  for k = 1:numel(names)
    [X, y, Xt, yt, regression] = read_split(fullfile(folder, [names{k} '.bin']));
    started = tic;
    [best, results, model, fold] = skm_tune(X, y, 'Verbose', false);
    seconds = toc(started);
    predicted = skm_predict(model, Xt);
    if regression
      [score, what] = deal(sqrt(mean((predicted - yt) .^ 2)), 'rmse');
    else
      [score, what] = deal(mean(predicted == yt), 'accuracy');
    end
    fprintf('%-14s %-24s %8.2f %10.4g %7g %6d %10.4f  %s, %s\n', names{k}, ...
            sprintf('skm_tune (fits %.1f s)', results.seconds), seconds, best.Gamma, best.Cost, ...
            numel(model.sv_index), score, what, best.Strategy);
    write_grid(fullfile(folder, [names{k} '.grid']), fold, results.gamma, results.cost);
  end
end

function [X, y, Xt, yt, regression] = read_split(file)
  f = fopen(file, 'r');
  head = fread(f, 4, 'double');
  [n, m, d, regression] = deal(head(1), head(2), head(3), head(4));
  X = reshape(fread(f, n * d, 'double'), d, n)';
  y = fread(f, n, 'double');
  Xt = reshape(fread(f, m * d, 'double'), d, m)';
  yt = fread(f, m, 'double');
  fclose(f);
end
