function tune_bench(names, folder)
% TUNE_BENCH  SKM_TUNE with its defaults on data sets of python3-sklearn: the time
% of tuning and refitting, and the accuracy on held-out samples.
%
%   tune_bench(names, folder)
%
%   For every data set of SKLEARN_DATA in names, every fourth sample is held out;
%   SKM_TUNE with its default grid and five folds, all cores, tunes on the others and
%   refits.  Writes folder/NAME.grid (the held-out mask, the part of every training
%   sample and the grid, one line each) for tune_svc.py, which runs
%   GridSearchCV(SVC) over the same grid and parts.
  fprintf('%-14s %-22s %8s %10s %6s %6s %9s\n', 'data', 'method', 'seconds', 'gamma', 'C', 'n_SV', 'accuracy');
  for k = 1:numel(names)
    [X, y] = sklearn_data(names{k});
    held = mod((1:numel(y))', 4) == 0;
    started = tic;
    [best, results, model, fold] = skm_tune(X(~held, :), y(~held), 'Verbose', false);
    seconds = toc(started);
    accuracy = mean(skm_predict(model, X(held, :)) == y(held));
    fprintf('%-14s %-22s %8.2f %10.4g %6g %6d %9.4f\n', names{k}, ...
            sprintf('skm_tune (fits %.1f s)', results.seconds), seconds, best.Gamma, best.Cost, ...
            best.MaxSV, accuracy);
    write_grid(fullfile(folder, [names{k} '.grid']), held, fold, results.gamma, results.cost);
  end
end
