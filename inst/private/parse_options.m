function opts = parse_options(opts, args, caller)
% PARSE_OPTIONS  Name/value pairs and option structs over a struct of defaults.
%
%   opts = parse_options(defaults, args, caller)
%
%   args is the cell of the caller's trailing arguments: name/value pairs, or structs
%   whose fields are option names, in any mix; later ones win.  Names match the
%   fields of defaults without regard to case.  The values are not judged here.
  names = fieldnames(opts);
  k = 1;
  while k <= numel(args)
    if isstruct(args{k}) && isscalar(args{k})
      given = fieldnames(args{k});
      for j = 1:numel(given)
        opts.(option_name(names, given{j}, caller)) = args{k}.(given{j});
      end
      k = k + 1;
    elseif ischar(args{k}) && size(args{k}, 1) == 1
      if k == numel(args)
        error('skm:optionValue', '%s: option ''%s'' has no value', caller, args{k});
      end
      opts.(option_name(names, args{k}, caller)) = args{k + 1};
      k = k + 2;
    else
      error('skm:option', ['%s: expected an option name or a struct of options at argument ' ...
                           '%d of the options, got a %s'], caller, k, describe(args{k}));
    end
  end
end

function name = option_name(names, given, caller)
  match = strcmpi(names, given);
  if ~any(match)
    error('skm:unknownOption', '%s: unknown option ''%s''; the options are %s', ...
          caller, given, strjoin(names', ', '));
  end
  name = names{match};
end

function text = describe(value)
  text = sprintf('%s of size %s', class(value), mat2str(size(value)));
end
