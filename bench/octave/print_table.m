% PRINT_TABLE  The tables of one run of scripts/bench, from every side's results.
%
%   print_table(out_dir)
%
%   Reads out_dir/reference_results.txt (run_bench), plugin_after.txt and, when the run
%   had one, plugin_before.txt (plugin_fits), bench.json (toolbox_bench), numpy_*.json
%   (numpy_peer.py), storage.txt (storage_row) and ten_outputs.txt (ten_outputs).  It
%   gathers the whole fits and prediction into one results table, a row per case and
%   thread count with every side's time, its floor and its checks, and prints each
%   table as a list of columns over those rows (print_columns).
function print_table(out_dir)
  load(fullfile(out_dir, 'reference_results.txt'), 'R');
  A = load_struct(fullfile(out_dir, 'plugin_after.txt'));
  [bm, order] = benchmarks(fullfile(out_dir, 'bench.json'));
  numpy = read_numpy(out_dir);
  rows = results(R, A, bm, numpy);
  threads = unique([rows.thr]);

  one = rows([rows.thr] == 1);
  print_columns('One thread: every side on one thread (plug-in: six arguments; NumPy: one BLAS thread)', one, {
    'case', @(r) r.kind;  'n', @(r) r.n;  'd', @(r) r.dim;  'sel', @(r) r.sel;  '|', [];
    'plug-in', @(r) fmt_time(r.plugin6);  'Oct. vect', @(r) fmt_time(r.vect);  'C++ alone', @(r) fmt_time(r.cpp);
    'floor', @(r) fmt_time(r.floor);  'NumPy', @(r) fmt_time(r.numpy);  'NumPy, former', @(r) fmt_time(r.former);  '|', [];
    'plug/C++', @(r) fmt_ratio(r.plugin6 / r.cpp);  'vect/C++', @(r) fmt_ratio(r.vect / r.cpp);
    'C++/flr', @(r) fmt_ratio(r.cpp / r.floor);  'NumPy/C++', @(r) fmt_ratio(r.numpy / r.cpp);
    'former/C++', @(r) fmt_ratio(r.former / r.cpp);  '|', [];  'agreement', @(r) r.agree});

  print_columns('The calls without a selection (six arguments, one thread)', A.empty, {
    'call', @(e) 'greedy_train, tol Inf';  'n', @(e) e.n;  'd', @(e) e.dim;  '|', [];
    'plug-in', @(e) fmt_time(e.t);  '|', [];  'what', @(e) 'storage and checks'});

  print_columns(['Threads: each side on the row''s thread count (plug-in: opts.threads; C++: ' ...
                 'FitControl.threads; floor: as many threads; NumPy: as many BLAS and numexpr threads)'], rows, {
    'case', @(r) r.kind;  'n', @(r) r.n;  'd', @(r) r.dim;  'sel', @(r) r.sel;  'thr', @(r) r.thr;  '|', [];
    'plug-in', @(r) fmt_time(r.plugin);  'C++ alone', @(r) fmt_time(r.cpp);  'floor', @(r) fmt_time(r.floor);
    'NumPy', @(r) fmt_time(r.numpy);  'NumPy, former', @(r) fmt_time(r.former);  '|', [];
    'C++/flr', @(r) fmt_ratio(r.cpp / r.floor);  'plug/flr', @(r) fmt_ratio(r.plugin / r.floor);
    'NumPy/C++', @(r) fmt_ratio(r.numpy / r.cpp);  'former/C++', @(r) fmt_ratio(r.former / r.cpp);  '|', [];
    'notes', @(r) r.notes});

  % The worst case of every column per thread count: the targets are every fit within
  % 1.15 of its floor and greedy fits ahead of NumPy at equal threads (above 1).
  worst = struct('thr', num2cell(threads));
  for i = 1:numel(worst)
    at = rows([rows.thr] == worst(i).thr);
    greedy = at(strcmp({at.kind}, 'greedy fit'));
    sampled = at(strcmp({at.kind}, 'sampled fit, tol 0'));
    predict = at(strcmp({at.kind}, 'predict'));
    worst(i).greedy_cpp = max([greedy.cpp] ./ [greedy.floor]);
    worst(i).greedy_plug = max([greedy.plugin] ./ [greedy.floor]);
    worst(i).sampled_cpp = max([sampled.cpp] ./ [sampled.floor]);
    worst(i).sampled_plug = max([sampled.plugin] ./ [sampled.floor]);
    worst(i).predict_cpp = max([predict.cpp] ./ [predict.floor]);
    worst(i).numpy_greedy = min([greedy.numpy] ./ [greedy.cpp]);
    worst(i).former_greedy = min([greedy.former] ./ [greedy.cpp]);
    worst(i).numpy_predict = min([predict.numpy] ./ [predict.cpp]);
  end
  print_columns(['Targets per thread count, both sides on thr threads (largest fit/floor over the cases; ' ...
                 'smallest NumPy/C++)'], worst, {
    'thr', @(w) w.thr;  '|', [];
    'greedy C++/flr', @(w) target_text(w.greedy_cpp, 1.15);  'greedy plug/flr', @(w) target_text(w.greedy_plug, 1.15);
    'sampled C++/flr', @(w) target_text(w.sampled_cpp, 1.15);
    'sampled plug/flr', @(w) target_text(w.sampled_plug, 1.15);  'predict C++/flr', @(w) fmt_ratio(w.predict_cpp);  '|', [];
    'NumPy/greedy', @(w) target_text(w.numpy_greedy, 1, true);  'former/greedy', @(w) fmt_ratio(w.former_greedy);
    'NumPy/predict', @(w) fmt_ratio(w.numpy_predict)});

  machine = struct('thr', num2cell(threads));
  for i = 1:numel(machine)
    T = machine(i).thr;
    machine(i).norms = rate_at(bm, 'BM_KernelArithmetic', T);
    machine(i).direct = rate_at(bm, 'BM_KernelArithmeticDirect', T);
    machine(i).join = time_of(bm, sprintf('BM_WorkersJoin/gap_us:0/threads:%d/real_time', T));
    machine(i).join_gap = time_of(bm, sprintf('BM_WorkersJoin/gap_us:200/threads:%d/real_time', T));
    machine(i).numpy = '-';
    np = numpy_at(numpy, T);
    if ! isempty(np)
      b = np.blas;
      machine(i).numpy = sprintf('NumPy %s, OpenBLAS %s kernel %s on %d threads, numexpr on %d', np.numpy, ...
                                 b.version, b.kernel, b.threads, b.numexpr_threads);
    end
  end
  print_columns('Per thread count: compute floors (operands in the first-level cache), the workers'' join, NumPy''s libraries', ...
                machine, {
    'thr', @(m) m.thr;  '|', [];  'from norms', @(m) rate_text(m.norms);  'from differences', @(m) rate_text(m.direct);  '|', [];
    'join', @(m) fmt_time(m.join);  'join after 200 us alone', @(m) fmt_time(m.join_gap);  '|', [];
    'NumPy', @(m) m.numpy});

  print_columns('Loops (C++ alone, one thread)', loop_rows(bm, order), {
    'loop', @(l) l.loop;  'arguments', @(l) l.args;  '|', [];  'per call', @(l) fmt_time(l.t);  'rate', @(l) l.rate;
    'floor rate', @(l) l.floor_rate;  'floor/rate', @(l) fmt_ratio(l.ratio)});

  before_file = fullfile(out_dir, 'plugin_before.txt');
  if exist(before_file, 'file')
    print_before_after(load_struct(before_file), A);
  end
  storage_file = fullfile(out_dir, 'storage.txt');
  if exist(storage_file, 'file')
    print_storage(storage_file);
  end
  ten_file = fullfile(out_dir, 'ten_outputs.txt');
  if exist(ten_file, 'file')
    load(ten_file, 'T', 'info');
    print_columns(sprintf(['Ten outputs (Fashion-MNIST, %d training and %d test images, 784 pixels in [0, 1]; ' ...
                           'gamma %g, cost %g, tol %g, %d threads)'], info.n_train, info.n_test, info.gamma, ...
                          info.cost, info.tol, info.threads), T, {
      'trainer', @(t) t.trainer;  'fit', @(t) t.fit;  '|', [];  'time', @(t) fmt_time(t.seconds);  '|', [];
      'SVs', @(t) t.n_sv;  'distinct', @(t) t.distinct_sv;  'model', @(t) sprintf('%.1f MB', t.bytes / 1e6);  '|', [];
      'predict', @(t) fmt_time(t.predict_seconds);  'accuracy', @(t) sprintf('%.4f', t.accuracy);  'stop', @(t) t.stop});
  end
end

% The results table: one row per whole fit or prediction and thread count, with the
% time of every side, the floor and what the sides agree on.  Fields a side lacks are
% NaN (printed '-').
function rows = results(R, A, bm, numpy)
  rows = struct('kind', {}, 'name', {}, 'n', {}, 'dim', {}, 'sel', {}, 'thr', {}, 'plugin', {}, 'plugin6', {}, ...
                'vect', {}, 'cpp', {}, 'floor', {}, 'numpy', {}, 'former', {}, 'agree', {}, 'notes', {});
  blank = struct('plugin6', NaN, 'vect', NaN, 'numpy', NaN, 'former', NaN, 'agree', '', 'notes', '');
  for i = 1:numel(A.greedy)
    g = A.greedy(i);
    for t = g.threads
      r = blank;
      r.kind = 'greedy fit';
      [r.name, r.n, r.dim, r.sel, r.thr, r.plugin] = deal(g.name, g.n, g.dim, g.k, t.count, t.t);
      fit = bm(row_name('greedy_fit', g.name, t.count));
      flr = bm(row_name('floor', g.name, t.count));
      [r.cpp, r.floor] = deal(seconds(fit), seconds(flr));
      [r.numpy, r.former, numpy_note] = numpy_fit(numpy_at(numpy, t.count), g);
      r.notes = sprintf('%s%.0f GB/s floor, %.0f %% of it the samples%s', bits_text(t.same_bits), ...
                        flr.bytes_per_second / 1e9, 100 * flr.sample_share, regexprep(numpy_note, '; [^;]*same sel[^;]*', ''));
      if t.count == 1
        [r.plugin6, r.vect] = deal(g.t, R.greedy(i).t_ref);
        if g.same_sel
          r.agree = sprintf('same %d sel., max|da|/max|a| %.1e', g.n_sv, g.alpha_rel);
        else
          r.agree = sprintf('SELECTIONS DIFFER (%d)', g.n_sv);
        end
        r.agree = [r.agree, sprintf('; C++ sel %d, bias %s%s', fit.n_sel, same_text(fit.bias, g.bias), numpy_note)];
      end
      rows(end + 1) = r;
    end
  end
  for s = A.sampled
    name = sprintf('n%d_all', s.n);
    for t = s.threads
      r = blank;
      r.kind = 'sampled fit, tol 0';
      [r.name, r.n, r.dim, r.sel, r.thr, r.plugin] = deal(name, s.n, 10, s.n_sv, t.count, t.t);
      fit = bm(row_name('sampled_fit', name, t.count));
      r.cpp = seconds(fit);
      compute = fit.kernel_values / rate_at(bm, 'BM_KernelArithmetic', t.count);
      inverse = seconds(bm(row_name('inverse_floor', name, t.count)));
      r.floor = compute + inverse;
      r.notes = sprintf('%scompute %s + inverse %s', bits_text(t.same_bits), fmt_time(compute), fmt_time(inverse));
      if t.count == 1
        r.plugin6 = s.t;
        r.agree = sprintf('C++ sel %d, bias %s', fit.n_sel, same_text(fit.bias, s.bias));
      end
      rows(end + 1) = r;
    end
  end
  p = A.predict;
  for t = p.threads
    r = blank;
    r.kind = 'predict';
    [r.name, r.n, r.dim, r.sel, r.thr, r.plugin] = deal(sprintf('%dx%d', p.n_new, p.n_sv), p.n_new, 10, p.n_sv, ...
                                                         t.count, t.t);
    r.cpp = seconds(bm(row_name('predict', r.name, t.count)));
    r.floor = p.n_new * p.n_sv / rate_at(bm, 'BM_KernelArithmeticDirect', t.count);
    r.notes = [bits_text(t.same_bits), 'compute floor; n = new samples, sel = support vectors'];
    np = numpy_at(numpy, t.count);
    if ! isempty(np)
      r.numpy = np.predict.seconds;
      if isfield(np, 'former')
        r.former = np.former.predict.seconds;
      end
    end
    if t.count == 1
      [r.plugin6, r.vect] = deal(p.t, R.predict.t_vec);
      r.agree = sprintf('max|df|/max|f| %.1e', p.rel_diff);
    end
    rows(end + 1) = r;
  end
  % The ten-sample fit: one call's cost, C++ with its storage made in the call.
  r = blank;
  fit = bm('greedy_fit/ten');
  [r.kind, r.name, r.n, r.dim, r.sel, r.thr] = deal('ten samples, per call', 'ten', 10, 10, A.ten.n_sv, 1);
  [r.plugin, r.plugin6, r.vect, r.cpp, r.floor] = deal(A.ten.t, A.ten.t, R.ten.t_ref, seconds(fit), NaN);
  r.agree = sprintf('same selections %d; C++ with storage, sel %d', A.ten.same_sel, fit.n_sel);
  rows(end + 1) = r;
end

% NumPy's times for greedy case g at one thread count (NaN where it did not run) and
% how each NumPy peer agrees with the plug-in: selections and relative bias difference.
function [t, t_former, note] = numpy_fit(np, g)
  [t, t_former, note] = deal(NaN, NaN, '');
  if isempty(np)
    return;
  end
  peers = {np};
  if isfield(np, 'former')
    peers{2} = np.former;
  end
  times = [NaN, NaN];
  for k = 1:numel(peers)
    fit = peers{k}.greedy(strcmp({peers{k}.greedy.name}, g.name));
    times(k) = fit.seconds;
    label = {'NumPy', 'former NumPy'}{k};
    if fit.same_sel
      note = [note, sprintf('; %s same sel., bias %.0e rel.', label, abs(fit.bias - g.bias) / abs(g.bias))];
    else
      note = [note, sprintf('; %s: SELECTIONS DIFFER', upper(label))];
    end
  end
  [t, t_former] = deal(times(1), times(2));
end

% Prints rows as a table: columns is a list of {header, function of a row giving its
% text or number}; a header '|' separates groups.  Each column is as wide as its
% widest entry.
function print_columns(title, rows, columns)
  headers = columns(:, 1)';
  text = cell(numel(rows), numel(headers));
  for j = 1:numel(headers)
    for i = 1:numel(rows)
      if strcmp(headers{j}, '|')
        text{i, j} = '|';
      else
        v = columns{j, 2}(rows(i));
        if isnumeric(v)
          v = num2str(v);
        end
        text{i, j} = v;
      end
    end
  end
  widths = max([cellfun(@numel, headers); cellfun(@numel, text)], [], 1);
  line = @(cells) strtrim(strjoin(arrayfun(@(j) sprintf('%-*s', widths(j), cells{j}), 1:numel(cells), ...
                                           'UniformOutput', false), ' '));
  header = line(headers);
  printf('%s\n%s\n%s\n', title, header, repmat('-', 1, numel(header)));
  for i = 1:numel(rows)
    printf('%s\n', line(text(i, :)));
  end
  printf('\n');
end

% The loop rows of bench.json in its order, each with its floor.
function L = loop_rows(bm, order)
  L = struct('loop', {}, 'args', {}, 't', {}, 'rate', {}, 'floor_rate', {}, 'ratio', {});
  for i = 1:numel(order)
    b = bm(order{i});
    parts = strsplit(b.name, '/');
    floor_name = '';
    switch parts{1}
      case {'BM_KernelArithmetic', 'BM_KernelArithmeticDirect'}
        if ! strcmp(b.name, [parts{1} '/real_time/threads:1'])
          continue;
        end
        parts = parts(1);
      case 'BM_BorderedAdd'
        floor_name = strrep(b.name, 'BM_BorderedAdd/', 'BM_BorderedAddFloor/');
      case {'BM_KernelColumn', 'BM_CandidateEvaluation'}
        floor_name = 'BM_KernelArithmetic/real_time/threads:1';
      case {'BM_ResidualRefresh', 'BM_Predict'}
      otherwise
        continue;
    end
    l = struct('loop', parts{1}(4:end), 'args', strjoin(parts(2:end), ' x '), 't', seconds(b), ...
               'rate', rate_text(b), 'floor_rate', '', 'ratio', NaN);
    if isKey(bm, floor_name)
      f = bm(floor_name);
      l.floor_rate = rate_text(f);
      l.ratio = rate_of(f) / rate_of(b);
    end
    L(end + 1) = l;
  end
end

% The same six-argument calls of two builds of the plug-ins.
function print_before_after(Bq, A)
  pairs = struct('case', {}, 'n', {}, 'sel', {}, 'before', {}, 'after', {}, 'agreement', {});
  for i = 1:numel(A.greedy)
    [a, b] = deal(A.greedy(i), Bq.greedy(i));
    pairs(end + 1) = struct('case', 'greedy fit', 'n', a.n, 'sel', a.k, 'before', b.t, 'after', a.t, ...
                            'agreement', same_model(a.same_sel && b.same_sel, a.bias, b.bias));
  end
  for i = 1:numel(A.empty)
    pairs(end + 1) = struct('case', 'greedy_train, tol Inf', 'n', A.empty(i).n, 'sel', 0, 'before', ...
                            Bq.empty(i).t, 'after', A.empty(i).t, 'agreement', '');
  end
  for i = 1:numel(A.sampled)
    [a, b] = deal(A.sampled(i), Bq.sampled(i));
    pairs(end + 1) = struct('case', 'sampled fit, tol 0', 'n', a.n, 'sel', a.n_sv, 'before', b.t, 'after', a.t, ...
                            'agreement', same_model(a.n_sv == b.n_sv, a.bias, b.bias));
  end
  pairs(end + 1) = struct('case', 'predict (n new, n SV)', 'n', A.predict.n_new, 'sel', A.predict.n_sv, ...
                          'before', Bq.predict.t, 'after', A.predict.t, 'agreement', '');
  pairs(end + 1) = struct('case', 'ten samples, per call', 'n', 10, 'sel', A.ten.n_sv, 'before', Bq.ten.t, ...
                          'after', A.ten.t, 'agreement', '');
  print_columns(sprintf('Before and after (%s and %s plug-ins, six arguments, one thread)', Bq.label, A.label), ...
                pairs, {
    'case', @(p) p.case;  'n', @(p) p.n;  'sel', @(p) p.sel;  '|', [];  Bq.label, @(p) fmt_time(p.before);
    A.label, @(p) fmt_time(p.after);  '|', [];  'aft/bef', @(p) fmt_ratio(p.after / p.before);  '|', [];
    'agreement', @(p) p.agreement});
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

% Fresh processes, one call each: the median wall time and the largest peak per build.
function print_storage(path)
  fid = fopen(path);
  C = textscan(fid, '%s %s %f %f %f %f %f');
  fclose(fid);
  [label, command, n, tol, n_sv, t, peak] = C{:};
  builds = unique(label, 'stable')';
  calls = unique(strcat(command, {' '}, num2str(n), {' '}, num2str(tol, '%.17g')), 'stable');
  S = struct('what', {}, 'n', {}, 'sel', {}, 'time', {}, 'peak', {});
  for key = calls'
    f = strsplit(strtrim(key{1}));
    in = strcmp(command, f{1}) & n == str2double(f{2}) & tol == str2double(f{3});
    what = f{1};
    if strcmp(what, 'none')
      what = 'Octave, both trainers loaded';
    elseif isinf(str2double(f{3}))
      what = [what ', tol Inf'];
    end
    time = cellfun(@(b) median(t(in & strcmp(label, b))), builds);
    if strcmp(f{1}, 'none')
      time(:) = NaN;
    end
    peaks = cellfun(@(b) max(peak(in & strcmp(label, b))) / 1024, builds);
    S(end + 1) = struct('what', what, 'n', f{2}, 'sel', max(n_sv(in)), 'time', time, 'peak', peaks);
  end
  columns = {'call', @(s) s.what;  'n', @(s) s.n;  'sel', @(s) s.sel};
  for k = 1:numel(builds)
    columns(end + 1:end + 3, :) = {'|', [];  [builds{k} ' time'], @(s) fmt_time(s.time(k));
                                   [builds{k} ' peak'], @(s) sprintf('%.0f MiB', s.peak(k))};
  end
  if numel(builds) == 2
    columns(end + 1:end + 3, :) = {'|', [];  'time aft/bef', @(s) fmt_ratio(s.time(2) / s.time(1));
                                   'peak aft/bef', @(s) fmt_ratio(s.peak(2) / s.peak(1))};
  end
  print_columns('Storage (a fresh octave-cli per call; time: the median; peak: the largest VmHWM of the process)', ...
                S, columns);
end

function Q = load_struct(path)
  s = load(path, 'Q');
  Q = s.Q;
end

% The rows of bench.json by name (of repeated rows, the first) and their names in
% the file's order.
function [bm, order] = benchmarks(path)
  J = jsondecode(fileread(path));
  B = J.benchmarks;
  if ! iscell(B)
    B = num2cell(B);
  end
  bm = containers.Map();
  order = {};
  for i = 1:numel(B)
    if ! isKey(bm, B{i}.name)
      bm(B{i}.name) = B{i};
      order{end + 1} = B{i}.name;
    end
  end
end

function name = row_name(what, case_name, threads)
  name = sprintf('%s/%s/threads:%d/real_time', what, case_name, threads);
end

% numpy{i}: the results of numpy_<T>.json, one per thread count.
function numpy = read_numpy(out_dir)
  numpy = {};
  for f = dir(fullfile(out_dir, 'numpy_*.json'))'
    if ! strcmp(f.name, 'numpy_wide.json')
      numpy{end + 1} = jsondecode(fileread(fullfile(out_dir, f.name)));
    end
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

function r = rate_at(bm, name, threads)
  r = NaN;
  key = sprintf('%s/real_time/threads:%d', name, threads);
  if isKey(bm, key)
    r = bm(key).items_per_second;
  end
end

function t = time_of(bm, name)
  t = NaN;
  if isKey(bm, name)
    t = seconds(bm(name));
  end
end

% A ratio and whether it meets its target: at most `target`, or above it when `above`.
function s = target_text(r, target, above = false)
  if isempty(r) || isnan(r)
    s = '-';
  elseif (above && r > target) || (! above && r <= target)
    s = [fmt_ratio(r) ' met'];
  else
    s = [fmt_ratio(r) ' MISSED'];
  end
end

function s = bits_text(same)
  if same
    s = 'bits as 1 thread; ';
  else
    s = 'BITS DIFFER; ';
  end
end

function t = seconds(b)
  scale = struct('ns', 1e-9, 'us', 1e-6, 'ms', 1e-3, 's', 1);
  t = b.real_time * scale.(b.time_unit);
end

function s = fmt_time(t)
  if isempty(t) || isnan(t)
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
  if isempty(r) || isnan(r)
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

% A rate as text: a benchmark row's own, or a number of items per second.
function s = rate_text(b)
  if isnumeric(b) && isnan(b)
    s = '-';
  elseif isnumeric(b)
    s = sprintf('%.0f M/s', b / 1e6);
  elseif isfield(b, 'bytes_per_second')
    s = sprintf('%.2f GB/s', b.bytes_per_second / 1e9);
  elseif isfield(b, 'items_per_second')
    s = sprintf('%.1f M/s', b.items_per_second / 1e6);
  else
    s = '';
  end
end
