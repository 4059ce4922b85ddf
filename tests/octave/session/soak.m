% Soak of the three commands in one Octave session: thousands of calls of each, valid
% and invalid mixed.  Valid calls must give well-formed results (the same every time
% for the commands without state); invalid ones must raise the expected identifier;
% and after a warm-up the resident memory (VmRSS) must stay within a small bound.
%   octave-cli --no-gui --no-window-system --norc --quiet --no-history soak.m PLUGIN_DIR [ROUNDS]
% Exits non-zero at the first fault.
1;  % a script file that defines functions

function kb = resident_kb()
  status = fileread('/proc/self/status');
  kb = str2double(regexp(status, 'VmRSS:\s*(\d+)', 'tokens', 'once'){1});
end

function require(cond, varargin)
  if ~cond
    error('soak:failed', varargin{:});
  end
end

function c = make_case(name, fn, args, nout, id)
  c = struct('name', name, 'fn', fn, 'args', {args}, 'nout', nout, 'id', id, 'first', {{}});
end

% The cases of a trainer: X, y, [], gamma, cost, tol and what each call must give.
function cases = trainer_cases(fn)
  X = rand(3, 40);  y = sign(rand(40, 1) - 0.5);
  Xs = X(:, 1:5);  ys = y(1:5);
  Xe = X(:, 1:8);  Xe(1, 2) = NaN;  Xe(2, 3) = Inf;  Xe(3, 4) = -Inf;  Xe(1, 5) = realmin / 4;
  ye = y(1:8);  ye(6) = 1e300;
  ok = @(name, args, nout) make_case(name, fn, args, nout, '');
  bad = @(name, args, id) make_case(name, fn, args, 1, [func2str(fn) ':' id]);
  base = {X, y, [], 0.5, 10, 1e-3};
  with = @(k, v) [base(1:k-1), {v}, base(k+1:end)];
  cases = {
    ok('forty samples', base, 4)
    ok('five samples, alpha only', {Xs, ys, [], 0.5, 10, 1e-3}, 1)
    ok('no results asked', {Xs, ys, [], 0.5, 10, 1e-3}, 0)
    ok('no samples', {zeros(3, 0), zeros(0, 1), [], 0.5, 10, 1e-3}, 4)
    ok('NaN, Inf and subnormal data, cost 0, gamma < 0, tol NaN', {Xe, ye, [], -1, 0, NaN}, 4)
    ok('odd scalar classes, longer y', {Xs, [ys; 7], {}, int8(1), uint16(3), single(0)}, 4)
    bad('five inputs', base(1:5), 'notEnoughInputs')
    bad('single X', with(1, single(X)), 'samples')
    bad('complex X', with(1, complex(X, 1)), 'samples')
    bad('sparse X', with(1, sparse(X)), 'samples')
    bad('cell X', with(1, {X}), 'samples')
    bad('char X', with(1, 'abc'), 'samples')
    bad('too many columns', with(1, zeros(0, 2^31)), 'tooLarge')
    bad('short y', with(2, y(1:end-1)), 'targets')
    bad('int32 y', with(2, int32(y)), 'targets')
    bad('logical y', with(2, y > 0), 'targets')
    bad('vector gamma', with(4, [1 2]), 'gamma')
    bad('empty gamma', with(4, []), 'gamma')
    bad('logical gamma', with(4, true), 'gamma')
    bad('complex gamma', with(4, 1i), 'gamma')
    bad('cell cost', with(5, {1}), 'cost')
    bad('sparse cost', with(5, sparse(1)), 'cost')
    bad('struct tol', with(6, struct('a', 1)), 'tol')
    bad('char tol', with(6, 'x'), 'tol')
  };
end

% Z, SV, [], [], gamma, alpha, bias.
function cases = predictor_cases()
  fn = @kernel_predict;
  Z = rand(3, 20);  SV = rand(3, 5);  alpha = rand(5, 1) - 0.5;
  Ze = Z;  Ze(1, 1) = NaN;  Ze(2, 2) = Inf;  Ze(3, 3) = -realmax;
  ok = @(name, args) make_case(name, fn, args, 1, '');
  bad = @(name, args, id) make_case(name, fn, args, 1, ['kernel_predict:' id]);
  base = {Z, SV, [], [], 0.5, alpha, 0.1};
  with = @(k, v) [base(1:k-1), {v}, base(k+1:end)];
  cases = {
    ok('twenty samples, five support vectors', base)
    ok('no support vectors', {Z, zeros(3, 0), [], [], 0.5, [], 0.1})
    ok('0x0 support vectors, other dimension', {rand(4, 6), [], [], [], 0.5, [], -2})
    ok('no new samples', {zeros(3, 0), SV, [], [], 0.5, alpha, 0.1})
    ok('NaN and Inf data, gamma < 0', {Ze, SV, {}, 'x', -1, alpha, Inf})
    bad('six inputs', base(1:6), 'notEnoughInputs')
    bad('int32 Z', with(1, int32(Z)), 'samples')
    bad('too many rows', with(1, zeros(2^31, 0)), 'tooLarge')
    bad('SV with other rows', with(2, rand(4, 5)), 'supportVectors')
    bad('single SV', with(2, single(SV)), 'supportVectors')
    bad('empty gamma', with(5, []), 'gamma')
    bad('short alpha', with(6, alpha(1:4)), 'alpha')
    bad('complex alpha', with(6, complex(alpha, 1)), 'alpha')
    bad('vector bias', with(7, [1; 2]), 'bias')
    bad('cell bias', with(7, {0}), 'bias')
  };
end

% The shape of a trainer's results: alpha and sv_index k x 1 with k distinct column
% numbers of X, n_sv = k, a 1x1 bias.
function check_model(out, X, name)
  n = size(X, 2);
  k = rows(out{1});
  require(isa(out{1}, 'double') && isreal(out{1}) && columns(out{1}) == 1 && k <= n, ...
          '%s: alpha is %dx%d for %d samples', name, rows(out{1}), columns(out{1}), n);
  if numel(out) == 4
    idx = out{2};
    require(isequal(size(idx), [k 1]) && all(idx == fix(idx)) && all(idx >= 1 & idx <= n) ...
            && numel(unique(idx)) == k, '%s: sv_index is not %d distinct columns of X', name, k);
    require(isequal(out{3}, k) && isscalar(out{4}) && isa(out{4}, 'double'), ...
            '%s: n_sv or bias malformed', name);
  end
end

% Runs case c once and checks what it gave; returns the case, holding its first results.
function c = run_case(c, stateless)
  out = cell(1, c.nout);
  try
    if c.nout == 0
      feval(c.fn, c.args{:});
    else
      [out{:}] = feval(c.fn, c.args{:});
    end
    err = [];
  catch err
  end
  if ~isempty(c.id)
    require(~isempty(err), '%s (%s): no error, expected %s', func2str(c.fn), c.name, c.id);
    require(strcmp(err.identifier, c.id), '%s (%s): error %s (%s), expected %s', ...
            func2str(c.fn), c.name, err.identifier, err.message, c.id);
    return;
  end
  require(isempty(err), '%s (%s): unexpected error %s', func2str(c.fn), c.name, ...
          ifelse_message(err));
  if c.nout == 0
    return;
  end
  if strcmp(func2str(c.fn), 'kernel_predict')
    require(isequal(size(out{1}), [columns(c.args{1}) 1]) && isa(out{1}, 'double'), ...
            'kernel_predict (%s): decision is %dx%d', c.name, rows(out{1}), columns(out{1}));
  else
    check_model(out, c.args{1}, [func2str(c.fn) ' (' c.name ')']);
  end
  if stateless
    if isempty(c.first)
      c.first = out;
    else
      require(isequaln(out, c.first), '%s (%s): results changed between calls', ...
              func2str(c.fn), c.name);
    end
  end
end

function m = ifelse_message(err)
  m = '';
  if ~isempty(err)
    m = [err.identifier ': ' err.message];
  end
end

args = argv();
if numel(args) >= 1
  addpath(args{1});
end
rounds = 5000;
if numel(args) >= 2
  rounds = str2double(args{2});
end
rand('seed', 7);

% The decision values of the predictor against a direct evaluation in Octave.
Z = rand(2, 7);  SV = rand(2, 3);  alpha = [0.5; -1; 2];
expected = 0.25 + exp(-0.8 * ((Z(1, :)' - SV(1, :)).^2 + (Z(2, :)' - SV(2, :)).^2)) * alpha;
got = kernel_predict(Z, SV, [], [], 0.8, alpha, 0.25);
require(max(abs(got - expected)) <= 1e-13 * max(abs(expected)), 'kernel_predict: wrong decision values');

commands = {trainer_cases(@greedy_train), trainer_cases(@sampled_train), predictor_cases()};
stateless = [true, false, true];  % sampled_train's generator moves on every call
warm_up = max(1, min(300, floor(rounds / 10)));
calls = 0;
tic;
for r = 1:rounds
  for k = 1:numel(commands)
    cases = commands{k};
    j = mod(r - 1, numel(cases)) + 1;
    cases{j} = run_case(cases{j}, stateless(k));
    commands{k} = cases;
    calls = calls + 1;
  end
  if r == warm_up
    baseline_kb = resident_kb();
    peak_kb = baseline_kb;
  elseif r > warm_up && mod(r, 100) == 0
    peak_kb = max(peak_kb, resident_kb());
  end
end
final_kb = resident_kb();
peak_kb = max(peak_kb, final_kb);
bound_kb = 4096;
printf('soak: %d calls (%d per command) in %.1f s; VmRSS after warm-up %d kB, peak %d kB, final %d kB (growth %d kB, bound %d kB)\n', ...
       calls, rounds, toc, baseline_kb, peak_kb, final_kb, peak_kb - baseline_kb, bound_kb);
require(peak_kb - baseline_kb <= bound_kb, 'resident memory grew by %d kB after the warm-up', ...
        peak_kb - baseline_kb);
