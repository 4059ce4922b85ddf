function skm_multiclass(folder, names, varargin)
% SKM_MULTICLASS  Every Strategy of skm_fit beside SVC on the splits of multiclass_data.py.
%
%   skm_multiclass(folder)
%   skm_multiclass(folder, names, Name, Value, ...)
%
%   For every data set of folder/svc.tsv (or those named in the cell names): the split
%   that multiclass_data.py wrote (folder/NAME.bin), skm_fit with its defaults (or
%   the options given) and each Strategy, predicting the test samples.  Prints one
%   table: SVC's line from svc.tsv and one line per strategy, with fit and predict
%   seconds, their sum, the time relative to SVC's, test accuracy and the number of
%   distinct support vectors; 'auto' is the default, and the strategy it chose.  SVC
%   runs on one thread, skm_fit with its default threads (at most nproc), and the
%   defaults once more with 'Threads', 1 for fit and prediction: the ratio to SVC at
%   equal threads.
  svc = read_svc(fullfile(folder, 'svc.tsv'));
  if nargin < 2 || isempty(names)
    names = svc.name;
  end
  % strategy, threads (empty: the default)
  runs = {'auto', []; 'auto', 1; 'shared', []; 'one-vs-rest', []; 'one-vs-one', []};
  fprintf('SVC: one thread; skm_fit: its default threads (at most %d), but the rows marked "1 thread"\n', nproc());
  fprintf('%-10s %-16s %8s %9s %8s %7s %8s %6s\n', 'data', 'n x d / classes', 'fit_s', 'predict_s', ...
          'total_s', 'x SVC', 'accuracy', 'n_sv');
  for k = 1:numel(names)
    row = find(strcmp(svc.name, names{k}));
    [X, y, Xt, yt] = read_split(fullfile(folder, [names{k} '.bin']));
    shape = sprintf('%dx%d / %d', rows(X), columns(X), numel(unique(y)));
    svc_total = svc.fit(row) + svc.predict(row);
    fprintf('%-10s %-16s %8.2f %9.2f %8.2f %7s %8.4f %6d  SVC\n', names{k}, shape, svc.fit(row), ...
            svc.predict(row), svc_total, '1.00', svc.accuracy(row), svc.n_sv(row));
    for r = 1:rows(runs)
      [strategy, threads] = runs{r, :};
      thread_options = {};
      if ! isempty(threads)
        thread_options = {'Threads', threads};
      end
      started = tic;
      model = skm_fit(X, y, 'Strategy', strategy, thread_options{:}, varargin{:});
      fit_s = toc(started);
      started = tic;
      accuracy = mean(skm_predict(model, Xt, thread_options{:}) == yt);
      predict_s = toc(started);
      what = strategy;
      if strcmp(what, 'auto')
        what = sprintf('auto: %s', model.strategy);
      end
      what = sprintf('%s, %s', what, strjoin(unique(cellstr(model.trainer)), '/'));
      if ! isempty(threads)
        what = [what, ', 1 thread'];
      end
      fprintf('%-10s %-16s %8.2f %9.2f %8.2f %7.2f %8.4f %6d  %s\n', '', '', fit_s, predict_s, ...
              fit_s + predict_s, (fit_s + predict_s) / svc_total, accuracy, rows(model.sv), what);
    end
  end
end

function svc = read_svc(file)
  fid = fopen(file, 'r');
  c = textscan(fid, '%s %f %f %f %f %f %f %f %f', 'Delimiter', '\t');
  fclose(fid);
  svc = struct('name', {c{1}}, 'fit', c{6}, 'predict', c{7}, 'accuracy', c{8}, 'n_sv', c{9});
end

function [X, y, Xt, yt] = read_split(file)
  fid = fopen(file, 'r');
  sizes = fread(fid, 3, 'double');
  [n, m, d] = deal(sizes(1), sizes(2), sizes(3));
  X = fread(fid, [d, n], 'double')';
  y = fread(fid, n, 'double');
  Xt = fread(fid, [d, m], 'double')';
  yt = fread(fid, m, 'double');
  fclose(fid);
end
