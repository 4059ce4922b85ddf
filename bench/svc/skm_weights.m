function skm_weights(folder)
% SKM_WEIGHTS  skm_fit on imbalanced data, the peer of bench/svc/svc_weights.py.
%
%   skm_weights(folder)
%
%   For the insurance and the synthetic set of folder (bench/svc/weights_run writes
%   them): skm_fit with its defaults (Cost 10) and with Cost 1, on one thread, each
%   without weights and with ClassWeight 'balanced'; the balanced accuracy on the test
%   set (the mean of the two classes' recalls), the support vectors and the wall time
%   of fit and prediction.
  fprintf('%-10s %-9s %4s %9s %6s %7s\n', 'data', 'weights', 'Cost', 'balanced', 'n_sv', 'time_s');
  for name = {'ticdata', 'synthetic'}
    train = dlmread(fullfile(folder, [name{1} '_train.csv']), ',');
    test = dlmread(fullfile(folder, [name{1} '_test.csv']), ',');
    for weights = {[], 'balanced'}
      for cost = [1, 10]
        started = tic;
        model = skm_fit(train(:, 1:end - 1), train(:, end), 'ClassWeight', weights{1}, 'Cost', cost, 'Threads', 1);
        predicted = skm_predict(model, test(:, 1:end - 1), 'Threads', 1);
        seconds = toc(started);
        truth = test(:, end);
        balanced = (mean(predicted(truth == 1) == 1) + mean(predicted(truth == 0) == 0)) / 2;
        fprintf('%-10s %-9s %4d %9.4f %6d %7.2f\n', name{1}, weights_text(weights{1}), cost, balanced, ...
                numel(model.sv_index), seconds);
      end
    end
  end
end

function text = weights_text(weights)
  if isempty(weights)
    text = 'none';
  else
    text = weights;
  end
end
