function [opts, given] = parse_options(opts, args, caller)
% PARSE_OPTIONS  Name/value pairs and option structs over a struct of defaults.
%
%   [opts, given] = parse_options(defaults, args, caller)
%
%   args is the cell of the caller's trailing arguments: name/value pairs, or structs
%   whose fields are option names, in any mix; later ones win.  Names match the
%   fields of defaults without regard to case.  The values are not judged here.
%   given lists the options that args set, by their names in defaults.
  names = fieldnames(opts);
  given = {};
  k = 1;
  while k <= numel(args)
    if isstruct(args{k}) && isscalar(args{k})
      fields = fieldnames(args{k});
      for j = 1:numel(fields)
        name = option_name(names, fields{j}, caller);
        opts.(name) = args{k}.(fields{j});
        given{end + 1} = name;
      end
      k = k + 1;
    elseif ischar(args{k}) && size(args{k}, 1) == 1
      if k == numel(args)
        error('skm:optionValue', '%s: option ''%s'' has no value', caller, args{k});
      end
      name = option_name(names, args{k}, caller);
      opts.(name) = args{k + 1};
      given{end + 1} = name;
      k = k + 2;
    else
      error('skm:option', ['%s: expected an option name or a struct of options at argument ' ...
                           '%d of the options, got a %s'], caller, k, describe(args{k}));
    end
  end
  given = unique(given);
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
