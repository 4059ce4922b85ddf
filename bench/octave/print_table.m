% PRINT_TABLE  The tables of one run of scripts/bench, from every side's results.
%
%   print_table(out_dir)
%
%   Reads out_dir/reference_results.txt (run_bench), plugin_after.txt and, when the run
%   had one, plugin_before.txt (plugin_fits), bench.json (toolbox_bench), numpy_*.json
%   (numpy_peer.py), storage.txt (storage_row) and ten_outputs.txt (ten_outputs), and
%   prints every timing side by side with its ratios.
function print_table(out_dir)
  load(fullfile(out_dir, 'reference_results.txt'), 'R');
  A = load_struct(fullfile(out_dir, 'plugin_after.txt'));
  before_file = fullfile(out_dir, 'plugin_before.txt');
  Bq = [];
  if exist(before_file, 'file')
    Bq = load_struct(before_file);
  end
  J = jsondecode(fileread(fullfile(out_dir, 'bench.json')));
  B = J.benchmarks;
  if ! iscell(B)
    B = num2cell(B);
  end
  names = cellfun(@(b) b.name, B, 'UniformOutput', false);
  has = @(name) any(strcmp(names, name));
  get = @(name) B{find(strcmp(names, name), 1)};
  row = @(what, name, t) sprintf('%s/%s/threads:%d/real_time', what, name, t);
  numpy = read_numpy(out_dir);

  print_one_thread(R, A, get, row);
  print_threads(A, get, has, row, numpy);
  print_targets(A, get, row, numpy);
  print_loops(B, names, get, has);
  if ! isempty(Bq)
    print_before_after(Bq, A);
  end
  storage_file = fullfile(out_dir, 'storage.txt');
  if exist(storage_file, 'file')
    print_storage(storage_file);
  end
  ten_file = fullfile(out_dir, 'ten_outputs.txt');
  if exist(ten_file, 'file')
    print_ten_outputs(ten_file);
  end
end

function Q = load_struct(path)
  s = load(path, 'Q');
  Q = s.Q;
end

% numpy{i}: the results of numpy_<T>.json, one per thread count.
function numpy = read_numpy(out_dir)
  numpy = {};
  files = dir(fullfile(out_dir, 'numpy_*.json'));
  for f = files'
    numpy{end + 1} = jsondecode(fileread(fullfile(out_dir, f.name)));
  end
end

function r = numpy_at(numpy, threads)
  r = [];
  for i = 1:numel(numpy)
    if numpy{i}.threads == threads
      r = numpy{i};
    end
  end
end

% The table of the committed figures: everything on one thread.
function print_one_thread(R, A, get, row)
  rule = repmat('-', 1, 148);
  printf('One thread\n');
  printf('%-24s %-6s %-6s | %-10s %-10s %-10s %-10s | %-8s %-8s %-8s | %s\n', 'case', 'n', 'sel', ...
         'plug-in', 'Oct. vect', 'C++ alone', 'floor', 'plug/C++', 'vect/C++', 'C++/flr', ...
         'agreement');
  printf('%s\n', rule);
  for i = 1:numel(A.greedy)
    g = A.greedy(i);
    name = sprintf('n%d_k%d', g.n, g.k);
    fit = get(row('greedy_fit', name, 1));
    t_fit = seconds(fit);
    t_flr = seconds(get(row('floor', name, 1)));
    if g.same_sel
      agree = sprintf('same %d sel.; max|da|/max|a| %.1e', g.n_sv, g.alpha_rel);
    else
      agree = sprintf('SELECTIONS DIFFER (%d)', g.n_sv);
    end
    agree = [agree, sprintf('; C++ sel %d, bias %s', fit.n_sel, same_text(fit.bias, g.bias))];
    printf('%-24s %-6d %-6d | %-10s %-10s %-10s %-10s | %-8s %-8s %-8s | %s\n', 'greedy fit', g.n, ...
           g.k, fmt_time(g.t), fmt_time(R.greedy(i).t_ref), fmt_time(t_fit), fmt_time(t_flr), ...
           fmt_ratio(g.t / t_fit), fmt_ratio(R.greedy(i).t_ref / t_fit), fmt_ratio(t_fit / t_flr), agree);
  end
  for g = A.greedy
    flr = get(row('floor', sprintf('n%d_k%d', g.n, g.k), 1));
    printf('%-24s %-6d %-6d | %-10s %-10s %-10s %-10s | %-8s %-8s %-8s | %.1f GB/s read\n', ...
           '  floor bandwidth', g.n, g.k, '', '', '', fmt_time(seconds(flr)), '', '', '', ...
           flr.bytes_per_second / 1e9);
  end
  for e = A.empty
    printf('%-24s %-6d %-6d | %-10s %-10s %-10s %-10s | %-8s %-8s %-8s | %s\n', ...
           '  greedy_train, tol Inf', e.n, e.n_sv, fmt_time(e.t), '', '', '', '', '', '', ...
           'the call without a selection: storage and checks');
  end
  for s = A.sampled
    fit = get(row('sampled_fit', sprintf('n%d_all', s.n), 1));
    t_fit = seconds(fit);
    agree = sprintf('C++ sel %d, bias %s', fit.n_sel, same_text(fit.bias, s.bias));
    printf('%-24s %-6d %-6d | %-10s %-10s %-10s %-10s | %-8s %-8s %-8s | %s\n', 'sampled fit, tol 0', ...
           s.n, s.n_sv, fmt_time(s.t), '-', fmt_time(t_fit), '-', fmt_ratio(s.t / t_fit), '-', '-', agree);
  end
  p = A.predict;
  t_c = seconds(get(row('predict', sprintf('%dx%d', p.n_new, p.n_sv), 1)));
  printf('%-24s %-6s %-6d | %-10s %-10s %-10s %-10s | %-8s %-8s %-8s | max|df|/max|f| %.1e\n', ...
         'predict (n new, n SV)', num2str(p.n_new), p.n_sv, fmt_time(p.t), fmt_time(R.predict.t_vec), ...
         fmt_time(t_c), '-', fmt_ratio(p.t / t_c), fmt_ratio(R.predict.t_vec / t_c), '-', p.rel_diff);
  t = A.ten;
  fit = get('greedy_fit/ten');
  t_c = seconds(fit);
  printf('%-24s %-6d %-6d | %-10s %-10s %-10s %-10s | %-8s %-8s %-8s | %s\n', ...
         'ten samples, per call', 10, t.n_sv, fmt_time(t.t), fmt_time(R.ten.t_ref), fmt_time(t_c), ...
         '-', fmt_ratio(t.t / t_c), fmt_ratio(R.ten.t_ref / t_c), '-', ...
         sprintf('same selections %d; C++ with storage, sel %d', t.same_sel, fit.n_sel));
  printf('%s\n\n', rule);
end

% Every whole fit and prediction at every thread count, against its floor at that
% count and against NumPy at that count.
function print_threads(A, get, has, row, numpy)
  rule = repmat('-', 1, 150);
  printf('Threads (plug-in: opts.threads; C++: FitControl.threads; floor and NumPy: as many threads)\n');
  printf('%-20s %-6s %-5s %-3s | %-10s %-10s %-10s %-10s | %-7s %-8s %-9s | %s\n', 'case', 'n', ...
         'sel', 'thr', 'plug-in', 'C++ alone', 'floor', 'NumPy', 'C++/flr', 'plug/flr', 'NumPy/C++', ...
         'notes');
  printf('%s\n', rule);
  for g = A.greedy
    name = sprintf('n%d_k%d', g.n, g.k);
    for r = g.threads
      t_fit = seconds(get(row('greedy_fit', name, r.count)));
      flr = get(row('floor', name, r.count));
      t_flr = seconds(flr);
      t_np = NaN;
      note = sprintf('%.0f GB/s floor', flr.bytes_per_second / 1e9);
      np = numpy_at(numpy, r.count);
      if ! isempty(np)
        k = find(strcmp({np.greedy.name}, name), 1);
        t_np = np.greedy(k).seconds;
        if ! np.greedy(k).same_sel
          note = [note, '; NUMPY SELECTIONS DIFFER'];
        end
      end
      printf('%-20s %-6d %-5d %-3d | %-10s %-10s %-10s %-10s | %-7s %-8s %-9s | %s%s\n', 'greedy fit', ...
             g.n, g.k, r.count, fmt_time(r.t), fmt_time(t_fit), fmt_time(t_flr), fmt_time(t_np), ...
             fmt_ratio(t_fit / t_flr), fmt_ratio(r.t / t_flr), fmt_ratio(t_np / t_fit), ...
             bits_text(r.same_bits), note);
    end
  end
  for s = A.sampled
    name = sprintf('n%d_all', s.n);
    for r = s.threads
      fit = get(row('sampled_fit', name, r.count));
      t_fit = seconds(fit);
      t_compute = fit.kernel_values / compute_rate(get, 'BM_KernelArithmetic', r.count);
      t_inverse = seconds(get(row('inverse_floor', name, r.count)));
      t_flr = t_compute + t_inverse;
      printf('%-20s %-6d %-5d %-3d | %-10s %-10s %-10s %-10s | %-7s %-8s %-9s | %scompute %s + inverse %s\n', ...
             'sampled fit, tol 0', s.n, s.n_sv, r.count, fmt_time(r.t), fmt_time(t_fit), fmt_time(t_flr), ...
             '-', fmt_ratio(t_fit / t_flr), fmt_ratio(r.t / t_flr), '-', bits_text(r.same_bits), ...
             fmt_time(t_compute), fmt_time(t_inverse));
    end
  end
  p = A.predict;
  name = sprintf('%dx%d', p.n_new, p.n_sv);
  for r = p.threads
    t_c = seconds(get(row('predict', name, r.count)));
    t_flr = p.n_new * p.n_sv / compute_rate(get, 'BM_KernelArithmeticDirect', r.count);
    t_np = NaN;
    np = numpy_at(numpy, r.count);
    if ! isempty(np)
      t_np = np.predict.seconds;
    end
    printf('%-20s %-6d %-5d %-3d | %-10s %-10s %-10s %-10s | %-7s %-8s %-9s | %scompute floor\n', ...
           'predict (new, SV)', p.n_new, p.n_sv, r.count, fmt_time(r.t), fmt_time(t_c), fmt_time(t_flr), ...
           fmt_time(t_np), fmt_ratio(t_c / t_flr), fmt_ratio(r.t / t_flr), fmt_ratio(t_np / t_c), ...
           bits_text(r.same_bits));
  end
  for r = p.threads
    name = sprintf('BM_KernelArithmetic/real_time/threads:%d', r.count);
    if has(name)
      printf('%-20s %-6s %-5s %-3d | kernel values from norms %.0f M/s, from differences %.0f M/s, in the first-level cache\n', ...
             'compute floor', '', '', r.count, compute_rate(get, 'BM_KernelArithmetic', r.count) / 1e6, ...
             compute_rate(get, 'BM_KernelArithmeticDirect', r.count) / 1e6);
    end
  end
  for r = p.threads
    back = sprintf('BM_WorkersJoin/gap_us:0/threads:%d/real_time', r.count);
    gap = sprintf('BM_WorkersJoin/gap_us:200/threads:%d/real_time', r.count);
    if has(back) && has(gap)
      printf('%-20s %-6s %-5s %-3d | one job of the workers: %s back to back, %s after the calling thread worked alone for 200 us\n', ...
             'workers'' join', '', '', r.count, fmt_time(seconds(get(back))), fmt_time(seconds(get(gap))));
    end
  end
  for np = numpy
    printf('%-20s %-6s %-5s %-3d | NumPy %s, BLAS threads %s\n', 'NumPy', '', '', np{1}.threads, ...
           np{1}.numpy, num2str(np{1}.blas_threads(:)'));
  end
  printf('%s\n\n', rule);
end

% Per thread count, the largest ratio of a fit to its floor (C++ alone and plug-in, over
% the cases of each trainer), prediction's, and the smallest NumPy/C++ ratio: the
% targets are every fit within 1.15 of its floor and ahead of NumPy (above 1).
function print_targets(A, get, row, numpy)
  printf('Targets per thread count (largest fit/floor over the cases; smallest NumPy/C++)\n');
  printf('%-3s | %-13s %-13s | %-13s %-13s | %-13s | %-13s %-13s\n', 'thr', 'greedy C++', ...
         'greedy plug', 'sampled C++', 'sampled plug', 'predict C++', 'NumPy/greedy', 'NumPy/predict');
  printf('%s\n', repmat('-', 1, 112));
  p = A.predict;
  for r = p.threads
    T = r.count;
    greedy_cpp = [];
    greedy_plug = [];
    numpy_greedy = [];
    np = numpy_at(numpy, T);
    for g = A.greedy
      name = sprintf('n%d_k%d', g.n, g.k);
      t_fit = seconds(get(row('greedy_fit', name, T)));
      t_flr = seconds(get(row('floor', name, T)));
      greedy_cpp(end + 1) = t_fit / t_flr;
      greedy_plug(end + 1) = g.threads([g.threads.count] == T).t / t_flr;
      if ! isempty(np)
        numpy_greedy(end + 1) = np.greedy(strcmp({np.greedy.name}, name)).seconds / t_fit;
      end
    end
    sampled_cpp = [];
    sampled_plug = [];
    for s = A.sampled
      name = sprintf('n%d_all', s.n);
      fit = get(row('sampled_fit', name, T));
      t_flr = fit.kernel_values / compute_rate(get, 'BM_KernelArithmetic', T) + ...
              seconds(get(row('inverse_floor', name, T)));
      sampled_cpp(end + 1) = seconds(fit) / t_flr;
      sampled_plug(end + 1) = s.threads([s.threads.count] == T).t / t_flr;
    end
    t_c = seconds(get(row('predict', sprintf('%dx%d', p.n_new, p.n_sv), T)));
    predict_cpp = t_c / (p.n_new * p.n_sv / compute_rate(get, 'BM_KernelArithmeticDirect', T));
    numpy_predict = NaN;
    if ! isempty(np)
      numpy_predict = np.predict.seconds / t_c;
    end
    printf('%-3d | %-13s %-13s | %-13s %-13s | %-13s | %-13s %-13s\n', T, target_text(max(greedy_cpp), 1.15), ...
           target_text(max(greedy_plug), 1.15), target_text(max(sampled_cpp), 1.15), ...
           target_text(max(sampled_plug), 1.15), fmt_ratio(predict_cpp), ...
           target_text(min([numpy_greedy, NaN]), 1, true), fmt_ratio(numpy_predict));
  end
  printf('\n');
end

% A ratio and whether it meets its target: at most `target`, or above it when `above`.
function s = target_text(r, target, above = false)
  if isnan(r)
    s = '-';
  elseif (above && r > target) || (! above && r <= target)
    s = [fmt_ratio(r) ' met'];
  else
    s = [fmt_ratio(r) ' MISSED'];
  end
end

function r = compute_rate(get, bm, threads)
  r = get(sprintf('%s/real_time/threads:%d', bm, threads)).items_per_second;
end

function s = bits_text(same)
  if same
    s = 'bits as 1 thread; ';
  else
    s = 'BITS DIFFER; ';
  end
end

function print_loops(B, names, get, has)
  printf('%-24s %-14s | %-10s | %-12s | %-12s | %s\n', 'loop (C++ alone)', 'arguments', ...
         'per call', 'rate', 'floor rate', 'floor/rate');
  printf('%s\n', repmat('-', 1, 100));
  for name = {'BM_KernelArithmetic/real_time/threads:1', 'BM_KernelArithmeticDirect/real_time/threads:1'}
    if has(name{1})
      b = get(name{1});
      parts = strsplit(b.name, '/');
      printf('%-24s %-14s | %-10s | %-12s | %-12s |\n', parts{1}(4:end), '', fmt_time(seconds(b)), ...
             rate_text(b), '');
    end
  end
  for i = 1:numel(B)
    b = B{i};
    parts = strsplit(b.name, '/');
    if any(strcmp(parts{1}, {'BM_KernelColumn', 'BM_ResidualRefresh', 'BM_BorderedAdd', ...
                             'BM_CandidateEvaluation'}))
      floor_name = '';
      if strcmp(parts{1}, 'BM_BorderedAdd')
        floor_name = strrep(b.name, 'BM_BorderedAdd/', 'BM_BorderedAddFloor/');
      elseif any(strcmp(parts{1}, {'BM_KernelColumn', 'BM_CandidateEvaluation'}))
        floor_name = 'BM_KernelArithmetic/real_time/threads:1';
      end
      floor_rate = '';
      ratio = '';
      if ! isempty(floor_name) && has(floor_name)
        f = get(floor_name);
        floor_rate = rate_text(f);
        ratio = fmt_ratio(rate_of(f) / rate_of(b));
      end
      printf('%-24s %-14s | %-10s | %-12s | %-12s | %s\n', parts{1}(4:end), ...
             strjoin(parts(2:end), ' x '), fmt_time(seconds(b)), rate_text(b), floor_rate, ratio);
    end
  end
  for i = find(strncmp(names, 'BM_Predict/', 11))'
    b = B{i};
    parts = strsplit(b.name, '/');
    printf('%-24s %-14s | %-10s | %s\n', 'Predict', strjoin(parts(2:end), ' x '), ...
           fmt_time(seconds(b)), rate_text(b));
  end
  printf('\n');
end

% The same six-argument calls of two builds of the plug-ins.
function print_before_after(Bq, A)
  printf('Before and after (%s and %s plug-ins, six arguments, one thread)\n', Bq.label, A.label);
  printf('%-24s %-7s %-6s | %-10s %-10s | %-7s | %s\n', 'case', 'n', 'sel', Bq.label, A.label, ...
         'aft/bef', 'agreement');
  printf('%s\n', repmat('-', 1, 100));
  for i = 1:numel(A.greedy)
    a = A.greedy(i);
    b = Bq.greedy(i);
    printf('%-24s %-7d %-6d | %-10s %-10s | %-7s | %s\n', 'greedy fit', a.n, a.k, fmt_time(b.t), ...
           fmt_time(a.t), fmt_ratio(a.t / b.t), same_model(a.same_sel && b.same_sel, a.bias, b.bias));
  end
  for i = 1:numel(A.empty)
    printf('%-24s %-7d %-6d | %-10s %-10s | %-7s |\n', 'greedy_train, tol Inf', A.empty(i).n, 0, ...
           fmt_time(Bq.empty(i).t), fmt_time(A.empty(i).t), fmt_ratio(A.empty(i).t / Bq.empty(i).t));
  end
  for i = 1:numel(A.sampled)
    a = A.sampled(i);
    b = Bq.sampled(i);
    printf('%-24s %-7d %-6d | %-10s %-10s | %-7s | %s\n', 'sampled fit, tol 0', a.n, a.n_sv, ...
           fmt_time(b.t), fmt_time(a.t), fmt_ratio(a.t / b.t), same_model(a.n_sv == b.n_sv, a.bias, b.bias));
  end
  printf('%-24s %-7d %-6d | %-10s %-10s | %-7s |\n', 'predict (n new, n SV)', A.predict.n_new, ...
         A.predict.n_sv, fmt_time(Bq.predict.t), fmt_time(A.predict.t), fmt_ratio(A.predict.t / Bq.predict.t));
  printf('%-24s %-7d %-6d | %-10s %-10s | %-7s |\n', 'ten samples, per call', 10, A.ten.n_sv, ...
         fmt_time(Bq.ten.t), fmt_time(A.ten.t), fmt_ratio(A.ten.t / Bq.ten.t));
  printf('\n');
end

function s = same_model(same_sel, a, b)
  if ! same_sel
    s = 'SELECTIONS DIFFER';
  elseif a == b
    s = 'same selections, same bias bits';
  else
    s = sprintf('same selections, bias differs by %.1e', a - b);
  end
end

% Fresh processes, one call each: the median wall time and the largest peak.
function print_storage(path)
  fid = fopen(path);
  C = textscan(fid, '%s %s %f %f %f %f %f');
  fclose(fid);
  [label, command, n, tol, n_sv, t, peak] = C{:};
  printf('Storage (a fresh octave-cli per call; peak = VmHWM of the process, MiB)\n');
  builds = unique(label, 'stable');
  printf('%-30s %-7s %-4s |', 'call', 'n', 'sel');
  for b = builds'
    printf(' %-10s %-10s |', [b{1} ' time'], [b{1} ' peak']);
  end
  printf(' %s\n', 'time aft/bef, peak aft/bef');
  printf('%s\n', repmat('-', 1, 114));
  keys = unique(strcat(command, {' '}, num2str(n), {' '}, num2str(tol, '%.17g')), 'stable');
  for key = keys'
    fields = strsplit(strtrim(key{1}));
    rows = strcmp(command, fields{1}) & n == str2double(fields{2}) & tol == str2double(fields{3});
    what = fields{1};
    if strcmp(what, 'none')
      what = 'Octave, both trainers loaded';
    elseif isinf(str2double(fields{3}))
      what = [what ', tol Inf'];
    end
    printf('%-30s %-7s %-4s |', what, fields{2}, num2str(max(n_sv(rows))));
    times = [];
    peaks = [];
    for b = builds'
      in = rows & strcmp(label, b{1});
      times(end + 1) = median(t(in));
      peaks(end + 1) = max(peak(in)) / 1024;
      time_text = fmt_time(times(end));
      if strcmp(fields{1}, 'none')
        times(end) = NaN;
        time_text = '-';
      end
      printf(' %-10s %-10s |', time_text, sprintf('%.0f MiB', peaks(end)));
    end
    if numel(builds) == 2
      printf(' %s, %s', fmt_ratio(times(2) / times(1)), fmt_ratio(peaks(2) / peaks(1)));
    end
    printf('\n');
  end
  printf('\n');
end

function print_ten_outputs(path)
  load(path, 'T', 'info');
  printf('Ten outputs (Fashion-MNIST, %d training and %d test images, 784 pixels in [0, 1]; gamma %g, cost %g, tol %g, %d threads)\n', ...
         info.n_train, info.n_test, info.gamma, info.cost, info.tol, info.threads);
  printf('%-14s %-22s | %-9s | %-6s %-8s %-9s | %-9s | %-8s | %s\n', 'trainer', 'fit', 'time', 'SVs', ...
         'distinct', 'model', 'predict', 'accuracy', 'stop');
  printf('%s\n', repmat('-', 1, 110));
  for r = T
    printf('%-14s %-22s | %-9s | %-6d %-8d %-9s | %-9s | %-8.4f | %s\n', r.trainer, r.fit, ...
           fmt_time(r.seconds), r.n_sv, r.distinct_sv, sprintf('%.1f MB', r.bytes / 1e6), ...
           fmt_time(r.predict_seconds), r.accuracy, r.stop);
  end
  printf('\n');
end

function t = seconds(b)
  scale = struct('ns', 1e-9, 'us', 1e-6, 'ms', 1e-3, 's', 1);
  t = b.real_time * scale.(b.time_unit);
end

function s = fmt_time(t)
  if isnan(t)
    s = '-';
  elseif t >= 1
    s = sprintf('%.2f s', t);
  elseif t >= 1e-3
    s = sprintf('%.1f ms', t * 1e3);
  else
    s = sprintf('%.1f us', t * 1e6);
  end
end

function s = fmt_ratio(r)
  if isnan(r)
    s = '-';
  elseif r < 0.01  % the calls without a selection: two digits that are not zeros
    s = sprintf('%.1e', r);
  else
    s = sprintf('%.2f', r);
  end
end

function s = same_text(a, b)
  % The JSON counters carry fewer digits than a double, so compare relatively.
  if abs(a - b) <= 1e-9 * max(1, abs(b))
    s = 'equal';
  else
    s = sprintf('differs by %.1e', a - b);
  end
end

function r = rate_of(b)
  if isfield(b, 'bytes_per_second')
    r = b.bytes_per_second;
  else
    r = b.items_per_second;
  end
end

function s = rate_text(b)
  if isfield(b, 'bytes_per_second')
    s = sprintf('%.2f GB/s', b.bytes_per_second / 1e9);
  elseif isfield(b, 'items_per_second')
    s = sprintf('%.1f M/s', b.items_per_second / 1e6);
  else
    s = '';
  end
end
