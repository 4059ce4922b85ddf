function continue_bench(varargin)
% CONTINUE_BENCH  A fit that goes on (skm_fit's Continue) against the fit made at once.
%
%   continue_bench                       % the first 5000 Fashion-MNIST training images
%   continue_bench('threads', t, 'repeats', r, 'count', n)
%
%   For both trainers and for the steps 200 -> 400 and 2000 -> 4000 support vectors,
%   times the fit of the first support vectors (MaxSV the first number), its
%   continuation to the second (Continue, MaxSV the second) and the fit of the second
%   at once, on n images (default 5000) of two classes, the clothes for the upper
%   body (T-shirt, pullover, coat, shirt) against the rest, the pixels standardised,
%   Tol 1e-6 so that MaxSV stops every fit, on t threads (default 4).  Each timing is
%   the median of r runs (default 3), the three fits taken in turn.  It checks that the
%   continuation is the fit made at once, bit for bit, and prints the continuation's
%   time as a share of the fit at once, alone and with the first fit.
  opts = struct('threads', 4, 'repeats', 3, 'count', 5000);
  for k = 1:2:numel(varargin)
    opts.(varargin{k}) = varargin{k + 1};
  end
  folder = '/usr/share/datasets/fashion-mnist';
  images = double(skm_read_idx(fullfile(folder, 'train-images-idx3-ubyte.gz')));
  labels = skm_read_idx(fullfile(folder, 'train-labels-idx1-ubyte.gz'));
  X = reshape(images(1:opts.count, :, :), opts.count, []);
  y = ismember(labels(1:opts.count), [0, 2, 4, 6]);
  fprintf('%-8s %5s %5s %9s %9s %9s %10s %15s %5s\n', 'trainer', 'from', 'to', 'first_s', 'goes_on_s', ...
          'at_once_s', 'goes_on/x', '(first+on)/x', 'same');
  for trainer = {'greedy', 'sampled'}
    for step = [200, 400; 2000, 4000]'
      fit = @(varargin) skm_fit(X, y, 'Trainer', trainer{1}, 'Tol', 1e-6, 'Threads', opts.threads, varargin{:});
      times = zeros(opts.repeats, 3);
      for r = 1:opts.repeats
        started = tic;  first = fit('MaxSV', step(1));  times(r, 1) = toc(started);
        started = tic;  going_on = fit('Continue', first, 'MaxSV', step(2));  times(r, 2) = toc(started);
        started = tic;  once = fit('MaxSV', step(2));  times(r, 3) = toc(started);
      end
      same = isequal(rmfield(going_on, 'seconds'), rmfield(once, 'seconds'));
      t = median(times, 1);
      fprintf('%-8s %5d %5d %9.2f %9.2f %9.2f %10.2f %15.2f %5d\n', trainer{1}, step(1), step(2), t(1), t(2), ...
              t(3), t(2) / t(3), (t(1) + t(2)) / t(3), same);
    end
  end
end
