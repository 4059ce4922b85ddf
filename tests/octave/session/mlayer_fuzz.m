% A bounded random fuzzer of the M-file layer: skm_fit, skm_tune(tiny grids),
% skm_predict and skm_summary called with random option names and values(valid,
% at the boundaries and hostile: NaN, Inf, negative, huge, empty, sparse, single,
% integer, logical, char, cell, struct, function handles, objects), random shapes
% and classes of X and y, and tampered models(a field removed, retyped, resized, set
% to NaN, made a function handle or an object).
%
%   octave-cli mlayer_fuzz.m PLUGIN_DIR INST_DIR [CALLS [SEED [REPLAY_DIR]]]
%
% The rule: every call ends with a result or with an error whose identifier starts
% with skm: (or is a plug-in's memory refusal; never skm:reply, since no cluster is
% used and the plug-ins' own replies must pass), every warning has an skm: identifier,
% no function handle that the fuzzer hands over is ever called, and every model that
% skm_fit or skm_tune returns is one that skm_predict and skm_summary take.  Prints
% the counts of outcomes per function and the identifiers seen; exits non-zero with
% the first faults' calls described when the rule is broken (and their inputs saved
% in REPLAY_DIR, what and inputs, to call again by hand).  The same SEED gives the
% same calls.
1;

% A handle that the layer must never call: calling it is counted.
function varargout = never_called(varargin)
  global fuzz_calls
  fuzz_calls += 1;
  error("fuzz:called", "a function handle given to the M-file layer was called");
end

function v = pick(list)
  v = list{randi(numel(list))};
end

function yes = chance(p)
  yes = rand() < p;
end

% Values that no option takes, or only at a boundary.
function v = hostile_value()
  v = pick({NaN, Inf, -Inf, -1, 0, 0.5, 1, 2, 7, 1e300, 1e-300, realmax, realmin, 4.9e-324, 2^32, ...
             2^53 + 2, [], "", "x", "auto", "greedy", "sampled", "shared", "one-vs-one", "regression", ...
             true, false, int8(3), uint32(7), int64(2^62), intmax("int64"), single(0.5), single(NaN), ...
             sparse(0.5), sparse(3), sparse(-1), [1, 2], [0.5; 1], zeros(0, 3), {1}, {}, struct("a", 1), ...
             struct([]), @sin, @never_called, containers.Map(), 1 + 2i, ["ab"; "cd"], true(2, 1), ...
             -0, 1e-310, 1024, 1025, 2^32 - 1, 4000, 5999, 10000});
end

% A value of an element class, or one of another kind altogether.
function v = retyped(v)
  try
    v = converted(v);
  catch
    v = {v};   % a cell or struct, which no class converts
  end
end

function v = converted(v)
  switch (randi(12))
    case 1, v = single(v);
    case 2, v = int32(v);
    case 3, v = uint8(v);
    case 4, v = logical(v != 0);
    case 5, v = sparse(double(v));
    case 6, v = complex(double(v), 1);
    case 7, v = {v};
    case 8, v = struct("value", v);
    case 9, v = @never_called;
    case 10, v = containers.Map();
    case 11, v = num2str(v);
    otherwise, v = int64(v);
  end
end

% Samples: mostly sound, sometimes of odd sizes, scales, classes or kinds.
function X = random_samples(n, d)
  X = randn(n, d);
  if (chance(0.2))
    X = X * 10 ^ pick({-310, -300, -100, 100, 300, 307});
  end
  if (chance(0.1) && d > 0)
    X(:, randi(d)) = pick({0, 1, 1e300});
  end
  if (chance(0.05) && n * d > 0)
    X(randi(n * d)) = pick({NaN, Inf, -Inf});
  end
  if (chance(0.1))
    X = retyped(X);
  end
  if (chance(0.03))
    X = pick({{X}, "abc", @never_called, zeros(n, d, 2), [], struct("X", X)});
  end
end

% Labels or targets for n samples.
function y = random_targets(n)
  k = randi(4);
  switch (randi(10))
    case 1, y = mod((1:n)', k) + 1;
    case 2, y = mod((1:n)', 2) == 1;
    case 3, y = pick({{"a"; "b"; "c"}, {"x"; "y"}}) ; y = y(mod((0:n - 1)', numel(y)) + 1);
    case 4, y = char(pick({{"one"; "two"; "three"}, {"a"; "bb"}})); y = y(mod((0:n - 1)', rows(y)) + 1, :);
    case 5, y = int8(mod((1:n)', k)) - 1;
    case 6, y = randn(n, 1) * 10 ^ pick({-300, -5, 0, 5, 300});
    case 7, y = randn(n, randi(3));
    case 8, y = round(10 * randn(n, 1));
    case 9, y = single(mod((1:n)', k) + 1);
    otherwise, y = mod((1:n)', k) + 1; y = y(:)';
  end
  if (chance(0.05) && ! isempty(y))
    if (iscell(y))
      y{randi(numel(y))} = pick({3, NaN, {}});
    elseif (isnumeric(y))
      y(randi(numel(y))) = pick({NaN, Inf, 1e308});
    end
  end
  if (chance(0.05))
    y = y(1:max(0, end - 1), :);
  end
  if (chance(0.05))
    y = retyped(y);
  end
  if (chance(0.02))
    y = pick({@never_called, containers.Map(), struct("y", 1), {}, []});
  end
end

% Name/value pairs of random options, in any case, sometimes a struct, sometimes an
% unknown name or no value.
function args = random_options(valid, count)
  names = fieldnames(valid);
  args = {};
  for k = 1:count
    if (chance(0.03))
      name = pick({"Gama", "validation_mse", "", "MAX"});
    else
      name = names{randi(numel(names))};
    end
    if (chance(0.3))
      name = pick({lower(name), upper(name), name});
    end
    if (chance(0.6) && ! isempty(name) && isfield(valid, name))
      value = pick(valid.(name));
    else
      value = hostile_value();
    end
    if (chance(0.1) && isvarname(name))
      args{end + 1} = struct(name, {value});
    else
      args(end + 1:end + 2) = {name, value};
    end
  end
  if (chance(0.02))
    args{end + 1} = pick({"Cost", 3, {1}});
  end
end

% A model made wrong: a field removed, retyped, resized, given a NaN, made a handle
% or an object, or one element of a cell field so.
function model = tampered(model)
  names = [fieldnames(model); {"nonexistent"}];
  for round = 1:randi(2)
    field = names{randi(numel(names))};
    if (! isfield(model, field))
      model.(field) = hostile_value();
      continue;
    end
    v = model.(field);
    if (! (isnumeric(v) || islogical(v) || ischar(v) || iscell(v)))
      model.(field) = hostile_value();   % a handle or object is never indexed here
      continue;
    end
    switch (randi(9))
      case 1, model = rmfield(model, field);  names = setdiff(names, {field});
      case 2, model.(field) = retyped(v);
      case 3, model.(field) = hostile_value();
      case 4
        if (isnumeric(v) || islogical(v) || ischar(v)) && ! isempty(v)
          model.(field) = v([1:end, 1], :);
        end
      case 5
        if (isnumeric(v) || iscell(v)) && ! isempty(v)
          model.(field) = v';
        end
      case 6
        if (isnumeric(v) && ! isempty(v))
          v(randi(numel(v))) = pick({NaN, Inf, -1, 1e300});
          model.(field) = v;
        end
      case 7
        if (iscell(v) && ! isempty(v))
          v{randi(numel(v))} = pick({@never_called, NaN, [], "tol", retyped(1)});
          model.(field) = v;
        end
      case 8, model.(field) = @never_called;
      otherwise
        if (! isempty(v))
          model.(field) = v(1:end - 1, :);
        end
    end
  end
end

% The call's outcome against the rule.  Returns what to count and, for a fault, why.
function [kind, fault] = outcome(err)
  fault = "";
  if (isempty(err))
    kind = "result";
  elseif (strcmp(err.identifier, "skm:reply"))
    % No cluster here: the plug-ins' own reply was refused.
    kind = "unidentified";
    fault = sprintf("the plug-ins' own reply refused: %s", err.message);
  elseif (strncmp(err.identifier, "skm:", 4) || ...
          ! isempty(regexp(err.identifier, '^(greedy_train|sampled_train|kernel_predict):(memory|batchMemory)$', "once")))
    kind = err.identifier;
  else
    kind = "unidentified";
    fault = sprintf("error [%s] %s", err.identifier, err.message);
    if (! isempty(err.stack))
      fault = sprintf("%s (%s, line %d)", fault, err.stack(1).name, err.stack(1).line);
    end
  end
end

function text = described(v)
  if (ischar(v) && rows(v) == 1 && ndims(v) == 2)
    text = ["'" v "'"];
  elseif ((isnumeric(v) || islogical(v)) && numel(v) <= 3)
    text = sprintf("%s%s %s", ifelse_text(issparse(v), "sparse ", ""), class(v), mat2str(full(v)));
  else
    text = sprintf("%s %s", class(v), mat2str(size(v)));
  end
end

function t = ifelse_text(c, a, b)
  if (c) t = a; else t = b; end
end

function text = call_text(name, args)
  text = [name " (" strjoin(cellfun(@described, args, "UniformOutput", false), ", ") ")"];
end

args = argv();
addpath(args{1});
addpath(args{2});
calls = 3000;
seed = 1;
if (numel(args) > 2) calls = str2double(args{3}); end
if (numel(args) > 3) seed = str2double(args{4}); end
replay = "";   % a folder for the inputs of the first faults, to call again by hand
if (numel(args) > 4) replay = args{5}; end
rand("state", seed);
randn("state", seed);
global fuzz_calls
fuzz_calls = 0;
warning("off", "backtrace");

valid_fit = struct("Trainer", {{"greedy", "sampled", ""}}, "Gamma", {{0.1, 0.5, 2, []}}, ...
                    "Cost", {{1, 10, 100}}, "Tol", {{0.1, 0.5, 1, []}}, "MaxSV", {{1, 3, 10, Inf}}, ...
                    "Standardize", {{true, false}}, "Threads", {{1, 2, []}}, "Verbose", {{false}}, ...
                    "Seed", {{0, 1, 5}}, "Validation", {{[]}}, "Task", {{"auto", "classification", "regression"}}, ...
                    "Strategy", {{"auto", "shared", "one-vs-rest", "one-vs-one"}});
valid_tune = struct("Gamma", {{[0.5, 1], 1, 2}}, "Cost", {{[1, 10], 1}}, "Folds", {{2, 3}}, ...
                     "Patience", {{5, Inf, 20}}, "Seed", {{1, 2}}, "Verbose", {{false}}, "Cluster", {{[], "parfor"}}, ...
                     "Trainer", {{"greedy", "sampled", ""}}, "Tol", {{0.5, []}}, "MaxSV", {{5, 10, Inf}}, ...
                     "Standardize", {{true, false}}, "Threads", {{1, 2, []}}, "Task", {{"auto", "classification"}});

% Sound models of every kind, to predict with and to tamper with.
t = (1:60)';  c = mod(t, 3) + 1;
X0 = [c .* cos(t), c .* sin(t)] + 0.3 * [sin(7 * t), cos(11 * t)];
models = {skm_fit(X0, c, "MaxSV", 8), skm_fit(X0, c > 1, "MaxSV", 5, "Trainer", "sampled"), ...
          skm_fit(X0, mod(t, 4) + 1, "MaxSV", 6, "Strategy", "one-vs-one", "Validation", {X0, mod(t, 4) + 1}), ...
          skm_fit(X0, mod(t, 4) + 1, "MaxSV", 6, "Strategy", "one-vs-rest"), ...
          skm_fit(X0, [sin(t), cos(t)], "MaxSV", 7, "Validation", {X0(1:9, :), [sin(t(1:9)), cos(t(1:9))]}), ...
          skm_fit(X0, {"a", "b"}(1 + (c > 2))', "MaxSV", 4, "Standardize", false)};

commands = {"skm_fit", "skm_tune", "skm_predict", "skm_summary"};
counts = struct();
for name = commands
  counts.(name{1}) = struct("calls", 0, "result", 0, "kinds", {{}});
end
faults = {};
started = tic();
for call = 1:calls
  what = commands{find(rand() < cumsum([0.4, 0.15, 0.25, 0.2]), 1)};
  n = pick({1, 2, 3, 5, 8, 13, 24, 40});
  d = pick({1, 1, 2, 3, 0});
  switch (what)
    case "skm_fit"
      options = random_options(valid_fit, randi([0, 4]));
      if (chance(0.15))
        options(end + 1:end + 2) = {"Validation", {random_samples(randi(6), d), random_targets(randi(6))}};
      end
      inputs = [{random_samples(n, d), random_targets(n)}, options];
    case "skm_tune"
      inputs = [{random_samples(n + 6, d), random_targets(n + 6)}, {"Gamma", 1, "Cost", 1, "MaxSV", 6}, ...
                random_options(valid_tune, randi([0, 4]))];
    case "skm_predict"
      model = models{randi(numel(models))};
      if (chance(0.6))
        model = tampered(model);
      end
      features = 2;   % every sound model's
      if (chance(0.1))
        features = pick({0, 1, 3});
      end
      inputs = [{model, random_samples(pick({1, 4, 9}), features)}, ...
                random_options(struct("Threads", {{1, 2, 1024, []}}), randi([0, 1]))];
    case "skm_summary"
      inputs = {tampered(models{randi(numel(models))})};
  end
  counts.(what).calls += 1;
  before = fuzz_calls;
  lastwarn("", "");
  err = [];
  result = [];
  try
    if (strcmp(what, "skm_tune"))
      evalc("[~, ~, result] = skm_tune(inputs{:});");
    elseif (strcmp(what, "skm_fit"))
      evalc("result = skm_fit(inputs{:});");
    else
      evalc(sprintf("%s(inputs{:});", what));
    end
  catch caught
    err = caught;
  end
  [kind, fault] = outcome(err);
  [message, id] = lastwarn();
  if (isempty(fault) && ! isempty(message) && ! strncmp(id, "skm:", 4))
    fault = sprintf("warning [%s] %s", id, message);
  end
  if (isempty(fault) && fuzz_calls > before)
    fault = "called a function handle that it was given";
  end
  if (isempty(fault) && isstruct(result))
    % A returned model must be taken by the functions that read models.
    try
      evalc("skm_predict(result, zeros(2, result.n_features)); skm_summary(result);");
    catch caught
      fault = sprintf("returned a model that is refused: [%s] %s", caught.identifier, caught.message);
    end
  end
  if (! isempty(fault))
    faults{end + 1} = sprintf("call %d: %s\n    %s", call, call_text(what, inputs), fault);
    if (! isempty(replay) && numel(faults) <= 30)
      try
        save("-binary", fullfile(replay, sprintf("call%d.bin", call)), "what", "inputs");
      catch
        % an object among the inputs, which Octave does not save
      end
    end
    kind = "FAULT";
  end
  if (strcmp(kind, "result"))
    counts.(what).result += 1;
  else
    counts.(what).kinds{end + 1} = kind;
  end
end

printf("mlayer_fuzz: %d calls(seed %d) in %.1f s\n", calls, seed, toc(started));
for name = commands
  count = counts.(name{1});
  [kinds, ~, at] = unique(count.kinds);
  seen = accumarray(at(:), 1, [numel(kinds), 1]);
  listed = arrayfun(@(k) sprintf("%s %d", kinds{k}, seen(k)), 1:numel(kinds), "UniformOutput", false);
  printf("  %-11s %5d calls: %5d results, %5d errors(%s)\n", name{1}, count.calls, count.result, ...
          count.calls - count.result, strjoin(listed, ", "));
end
printf("  faults: %d\n", numel(faults));
if (! isempty(faults))
  printf("%s\n", faults{1:min(end, 30)});
  exit(1);
end
