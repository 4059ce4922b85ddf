function r = toolbox_fits ()
% The three commands on one fixed problem, large enough for every loop's blocks:
% what a build's plug-ins give, to compare builds bit for bit.  sampled_train is
% cleared first, so its generator starts afresh.
  n = 3000;
  t = linspace (0, 1, n);
  X = [4 * t - 2; sin(9 * t); cos(5 * t + 1)];
  y = sign (sin (7 * X(1, :)) + X(2, :))';
  Z = [2 - 4 * t(1:7:end); cos(3 * t(1:7:end)); sin(8 * t(1:7:end))];
  gamma = 1 / 3;  cost = 5;  tol = 0.3;
  clear sampled_train
  [r.greedy{1:4}] = greedy_train (X, y, [], gamma, cost, tol);
  [r.sampled{1:4}] = sampled_train (X, y, [], gamma, cost, tol);
  r.decision = kernel_predict (Z, X(:, r.greedy{2}), [], [], gamma, r.greedy{1}, r.greedy{4});
  r.plugins = cellfun (@which, {'greedy_train', 'sampled_train', 'kernel_predict'}, ...
                       'UniformOutput', false);
end
