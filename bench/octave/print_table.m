% PRINT_TABLE  The table of one run of scripts/bench, from both sides' results.
%
%   print_table(out_dir)
%
%   Reads out_dir/octave_results.txt (run_bench) and out_dir/bench.json
%   (toolbox_bench) and prints every timing side by side with its ratios.
function print_table(out_dir)
  load(fullfile(out_dir, 'octave_results.txt'), 'R');
  J = jsondecode(fileread(fullfile(out_dir, 'bench.json')));
  B = J.benchmarks;
  if ! iscell(B)
    B = num2cell(B);
  end
  names = cellfun(@(b) b.name, B, 'UniformOutput', false);
  get = @(name) B{find(strcmp(names, name), 1)};
  has = @(name) any(strcmp(names, name));

  rule = repmat('-', 1, 148);
  printf('%-24s %-6s %-6s | %-10s %-10s %-10s %-10s | %-8s %-8s %-8s | %s\n', 'case', 'n', 'sel', ...
         'plug-in', 'Oct. vect', 'C++ alone', 'floor', 'plug/C++', 'vect/C++', 'C++/flr', ...
         'agreement');
  printf('%s\n', rule);

  for g = R.greedy
    name = sprintf('n%d_k%d', g.n, g.k);
    fit = get(['greedy_fit/' name]);
    flr = get(['floor/' name]);
    t_fit = seconds(fit);
    t_flr = seconds(flr);
    if g.same_sel
      agree = sprintf('same %d sel.; max|da|/max|a| %.1e', g.n_sv, g.alpha_rel);
    else
      agree = sprintf('SELECTIONS DIFFER (%d)', g.n_sv);
    end
    agree = [agree, sprintf('; C++ sel %d, bias %s', fit.n_sel, same_text(fit.bias, g.bias))];
    if g.k != g.k_asked
      agree = [agree, sprintf(' (asked %d)', g.k_asked)];
    end
    printf('%-24s %-6d %-6d | %-10s %-10s %-10s %-10s | %-8s %-8s %-8s | %s\n', 'greedy fit', g.n, ...
           g.k, fmt_time(g.t_train), fmt_time(g.t_ref), fmt_time(t_fit), fmt_time(t_flr), ...
           fmt_ratio(g.t_train / t_fit), fmt_ratio(g.t_ref / t_fit), fmt_ratio(t_fit / t_flr), agree);
  end
  for g = R.greedy
    flr = get(['floor/' sprintf('n%d_k%d', g.n, g.k)]);
    printf('%-24s %-6d %-6d | %-10s %-10s %-10s %-10s | %-8s %-8s %-8s | %.1f GB/s read\n', ...
           '  floor bandwidth', g.n, g.k, '', '', '', fmt_time(seconds(flr)), '', '', '', ...
           flr.bytes_per_second / 1e9);
  end

  for e = R.empty
    printf('%-24s %-6d %-6d | %-10s %-10s %-10s %-10s | %-8s %-8s %-8s | %s\n', ...
           '  greedy_train, tol Inf', e.n, e.n_sv, fmt_time(e.t_train), '', '', '', '', '', '', ...
           'the call without a selection: storage and checks');
  end

  for s = R.sampled
    fit = get(sprintf('sampled_fit/n%d_all', s.n));
    t_fit = seconds(fit);
    agree = sprintf('C++ sel %d, bias %s', fit.n_sel, same_text(fit.bias, s.bias));
    printf('%-24s %-6d %-6d | %-10s %-10s %-10s %-10s | %-8s %-8s %-8s | %s\n', 'sampled fit, tol 0', ...
           s.n, s.n_sv, fmt_time(s.t_train), '-', fmt_time(t_fit), '-', ...
           fmt_ratio(s.t_train / t_fit), '-', '-', agree);
  end

  p = R.predict;
  bm = sprintf('BM_Predict/%d/%d', p.n_new, p.n_sv);
  t_c = NaN;
  if has(bm)
    t_c = seconds(get(bm));
  end
  printf('%-24s %-6s %-6d | %-10s %-10s %-10s %-10s | %-8s %-8s %-8s | max|df|/max|f| %.1e\n', ...
         'predict (n new, n SV)', num2str(p.n_new), p.n_sv, fmt_time(p.t_plugin), fmt_time(p.t_vec), ...
         fmt_time(t_c), '-', fmt_ratio(p.t_plugin / t_c), fmt_ratio(p.t_vec / t_c), '-', p.rel_diff);

  t = R.ten;
  fit = get('greedy_fit/ten');
  t_c = seconds(fit);
  printf('%-24s %-6d %-6d | %-10s %-10s %-10s %-10s | %-8s %-8s %-8s | %s\n', ...
         'ten samples, per call', 10, t.n_sv, fmt_time(t.t_train), fmt_time(t.t_ref), ...
         fmt_time(t_c), '-', fmt_ratio(t.t_train / t_c), fmt_ratio(t.t_ref / t_c), '-', ...
         sprintf('same selections %d; C++ with storage, sel %d', t.same_sel, fit.n_sel));

  printf('%s\n', rule);
  % A loop's floor: the read pass over its bytes (BorderedAdd), or the arithmetic of
  % the same kernel values in the first-level cache (kernel columns, candidates).
  printf('%-24s %-14s | %-10s | %-12s | %-12s | %s\n', 'loop (C++ alone)', 'arguments', ...
         'per call', 'rate', 'floor rate', 'floor/rate');
  for i = 1:numel(B)
    b = B{i};
    if strncmp(b.name, 'BM_', 3) && ! strncmp(b.name, 'BM_Predict', 10) ...
       && isempty(strfind(b.name, 'Floor'))
      parts = strsplit(b.name, '/');
      floor_name = '';
      if strcmp(parts{1}, 'BM_BorderedAdd')
        floor_name = strrep(b.name, 'BM_BorderedAdd/', 'BM_BorderedAddFloor/');
      elseif any(strcmp(parts{1}, {'BM_KernelColumn', 'BM_CandidateEvaluation'}))
        floor_name = 'BM_KernelArithmetic';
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
  for i = find(strncmp(names, 'BM_Predict', 10))'
    b = B{i};
    parts = strsplit(b.name, '/');
    printf('%-24s %-14s | %-10s | %s\n', 'Predict', strjoin(parts(2:end), ' x '), ...
           fmt_time(seconds(b)), rate_text(b));
  end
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
