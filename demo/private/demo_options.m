function opts = demo_options(opts, args, demo)
% DEMO_OPTIONS  The demo's name/value pairs over its defaults; unknown names are refused.
  for k = 1:2:numel(args)
    if ~isfield(opts, args{k})
      error([demo ':option'], 'unknown option: %s', args{k});
    end
    opts.(args{k}) = args{k + 1};
  end
end
