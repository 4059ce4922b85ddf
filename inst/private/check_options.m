function opts = check_options(opts, defaults, caller)
% CHECK_OPTIONS  The options that skm_fit, skm_tune and skm_predict share, checked
% alike for all three and within the plug-ins' limits, so that a value the plug-ins
% would refuse is refused here, in the caller's terms.
%
%   opts = check_options(opts, defaults, caller)
%
%   Checks every field of opts among Trainer, Task, Tol, MaxSV, Patience (skm_tune's
%   alone), Standardize, Verbose, Threads and Seed (the others are the caller's own) and returns them
%   normalised: Trainer and Task in lower case, flags full logical scalars, numbers
%   full doubles (SETTING_VALUE's rule).  An empty value stands for the default where
%   defaults holds an empty one, which it then takes; elsewhere it is refused like any
%   other wrong value.
  limits = plugin_limits(caller);
  rules = {
    'Trainer',     @(v) one_of(v, {'greedy', 'sampled'}), '''greedy'' or ''sampled''';
    'Task',        @(v) one_of(v, {'auto', 'classification', 'regression'}), ...
                   '''auto'', ''classification'' or ''regression''';
    'Tol',         @positive_scalar, 'a positive finite scalar';
    'MaxSV',       @whole_or_inf, 'a positive whole number or Inf';
    'Patience',    @whole_or_inf, 'a positive whole number or Inf';
    'Standardize', @true_or_false, 'true or false';
    'Verbose',     @true_or_false, 'true or false';
    'Threads',     @(v) whole_within(v, 1, limits.threads), sprintf('a whole number from 1 to %d', limits.threads);
    'Seed',        @(v) whole_within(v, 0, limits.seed), sprintf('a whole number from 0 to %d', limits.seed)};
  for k = 1:size(rules, 1)
    [name, valid, wanted] = rules{k, :};
    if ~isfield(opts, name)
      continue;
    end
    v = opts.(name);
    may_be_empty = isempty(defaults.(name));
    if may_be_empty && isempty(v) && (isnumeric(v) || ischar(v))
      opts.(name) = defaults.(name);
      continue;
    end
    [ok, value] = valid(v);
    if ~ok
      if may_be_empty
        wanted = [wanted ', or [] for the default'];
      end
      error(['skm:' lower(name(1)) name(2:end)], '%s: %s must be %s, got %s', ...
            caller, name, wanted, shown(v));
    end
    opts.(name) = value;
  end
end

function [ok, word] = one_of(v, words)
  ok = ischar(v) && size(v, 1) == 1 && any(strcmpi(v, words));
  word = '';
  if ok
    word = lower(v);
  end
end

function [ok, value] = whole_or_inf(v)
  [value, ok] = setting_value(v);
  ok = ok && isscalar(value) && (isequal(value, Inf) || whole_scalar(value, 1));
end

function [ok, value] = whole_within(v, lowest, highest)
  [ok, value] = whole_scalar(v, lowest);
  ok = ok && value <= highest;
end

%!shared X, c, model, calls
%! t = (1:60)';  c = mod(t, 3) + 1;
%! X = [c .* cos(t), c .* sin(t)] + 0.4 * [sin(7 * t), cos(11 * t)];
%! model = skm_fit(X, c, 'MaxSV', 5);
%! calls = struct('skm_fit', @(varargin) skm_fit(X, c, 'MaxSV', 2, varargin{:}), ...
%!                'skm_tune', @(varargin) skm_tune(X, c, 'Gamma', 1, 'Cost', 1, 'MaxSV', 2, varargin{:}), ...
%!                'skm_predict', @(varargin) skm_predict(model, X, varargin{:}));

%!test
%! % The three functions refuse a wrong value of an option they share alike, naming
%! % themselves, the option, what it must be (within the plug-ins' limits) and what
%! % was given, before any plug-in sees it.
%! all3 = {'skm_fit', 'skm_tune', 'skm_predict'};
%! two = {'skm_fit', 'skm_tune'};
%! default = ', or \[\] for the default';
%! whole = ['a whole number from 1 to 1024' default ', got '];
%! flag = 'true or false(, or \[\] for the default)?, got ';   % skm_tune's Verbose defaults to []
%! %        functions   option         value        identifier         the message after the name
%! cases = {all3,       'Threads',     2000,        'skm:threads',     ['Threads must be ' whole 'double 2000'];
%!          all3,       'Threads',     0,           'skm:threads',     ['Threads must be ' whole 'double 0'];
%!          all3,       'Threads',     1.5,         'skm:threads',     ['Threads must be ' whole 'double 1.5'];
%!          all3,       'Threads',     'two',       'skm:threads',     ['Threads must be ' whole '''two'''];
%!          two,        'Verbose',     5,           'skm:verbose',     ['Verbose must be ' flag 'double 5'];
%!          two,        'Verbose',     NaN,         'skm:verbose',     ['Verbose must be ' flag 'double NaN'];
%!          two,        'Verbose',     'yes',       'skm:verbose',     ['Verbose must be ' flag '''yes'''];
%!          two,        'Verbose',     [1, 1],      'skm:verbose',     ['Verbose must be ' flag 'double \[1 1\]'];
%!          two,        'Standardize', 'yes',       'skm:standardize', 'Standardize must be true or false, got ''yes''';
%!          two,        'Standardize', 2,           'skm:standardize', 'Standardize must be true or false, got double 2';
%!          two,        'Seed',        2^32,        'skm:seed',        'Seed must be a whole number from 0 to 4294967295, got double 4294967296';
%!          two,        'Seed',        -1,          'skm:seed',        'Seed must be a whole number from 0 to 4294967295, got double -1';
%!          two,        'Seed',        0.5,         'skm:seed',        'Seed must be a whole number from 0 to 4294967295, got double 0.5';
%!          two,        'Trainer',     'exact',     'skm:trainer',     ['Trainer must be ''greedy'' or ''sampled''' default ', got ''exact'''];
%!          two,        'Tol',         0,           'skm:tol',         ['Tol must be a positive finite scalar' default ', got double 0'];
%!          two,        'Tol',         NaN,         'skm:tol',         ['Tol must be a positive finite scalar' default ', got double NaN'];
%!          two,        'MaxSV',       2.5,         'skm:maxSV',       'MaxSV must be a positive whole number or Inf, got double 2.5';
%!          two,        'MaxSV',       0,           'skm:maxSV',       'MaxSV must be a positive whole number or Inf, got double 0';
%!          two,        'Task',        'ranking',   'skm:task',        'Task must be ''auto'', ''classification'' or ''regression'', got ''ranking'''};
%! for k = 1:rows(cases)
%!   [functions, option, value, id, message] = cases{k, :};
%!   for f = functions
%!     try
%!       calls.(f{1})(option, value);
%!       error('no error from %s with %s = %s', f{1}, option, strtrim(disp(value)));
%!     catch err
%!       assert(strcmp(err.identifier, id) && ! isempty(regexp(err.message, ['^' f{1} ': ' message '$'])), ...
%!              '%s, %s: [%s] %s', f{1}, option, err.identifier, err.message);
%!     end
%!   end
%! end

%!test
%! % The limits themselves pass, and [] takes the default where the default is [].
%! assert(skm_predict(model, X, 'Threads', 1024), skm_predict(model, X, 'Threads', []));
%! assert(calls.skm_fit('Trainer', 'sampled', 'Seed', 2^32 - 1).seed, 2^32 - 1);
%! assert(calls.skm_fit('Trainer', [], 'Tol', []).tol, 0.5);
%! evalc('calls.skm_tune(''Verbose'', [], ''Threads'', []);');
%! fail('calls.skm_fit(''Verbose'', [])', 'skm_fit: Verbose must be true or false, got double \[\]');
