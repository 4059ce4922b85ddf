function [value, ok] = setting_value(v)
% SETTING_VALUE  The one rule for a numeric setting of the M-file layer (Gamma, Cost,
% Tol, MaxSV, Threads, Seed, Patience, Folds, a model's gamma, ...): a real numeric
% array of any class, full or sparse, stands for the full double array of the same
% values, which is what the caller then keeps, checks and passes on; anything else
% (logical, char, complex, cell, struct, function handle, object, or an int64 or uint64
% beyond what a double holds exactly) is not a number and fails, ok false, for the
% caller to refuse with its own identified message.
%
%   Every single, every integer up to 2^53 and every sparse value has exactly one
%   double of the same value, so the conversion changes nothing that was given, and
%   the plug-ins and the models then see doubles only: a fit's model holds the double
%   that skm_predict and the plug-ins take.
  value = [];
  % The class as the host sees it, so that no method of an object's own runs here.
  ok = any(strcmp(builtin('class', v), {'double', 'single', 'int8', 'uint8', 'int16', 'uint16', ...
                                        'int32', 'uint32', 'int64', 'uint64'})) && isreal(v);
  if ~ok
    return;
  end
  value = full(double(v));
  if isinteger(v)
    % Only int64 and uint64 hold values that a double cannot; beyond 2^63 the way
    % back saturates and would hide it.
    ok = isequal(cast(value, class(v)), v) && all(abs(value(:)) < 2^63);
  end
end

%!test
%! % Every real numeric class becomes the full double of the same value.
%! for v = {0.5, single(0.5), int8(-3), uint32(4294967295), sparse(0.25), int64(2^53), ...
%!          [1, 2; 3, 4], single([NaN, Inf]), zeros(0, 3)}
%!   [value, ok] = setting_value(v{1});
%!   assert(ok);
%!   assert(class(value), 'double');
%!   assert(! issparse(value));
%!   assert(isequaln(value, double(full(v{1}))));
%! end

%!test
%! % What is not a number, or a number that no double holds, fails.
%! for v = {true, 'a', 1i, sparse(1i), {1}, struct('a', 1), @sin, int64(2^53) + 1, ...
%!          intmax('int64'), intmax('uint64'), containers.Map()}
%!   [value, ok] = setting_value(v{1});
%!   assert(! ok);
%! end
