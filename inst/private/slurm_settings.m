function settings = slurm_settings(opts, caller)
% SLURM_SETTINGS  The options of the Slurm engine (Cluster 'slurm'), checked before
% the first fit, as the struct that SLURM_CHUNKS takes.
%
%   settings = slurm_settings(opts, caller)
%
%   opts holds ClusterDir ('' : a new folder under the current one), ClusterArgs (a
%   cell of char rows, sbatch's own options, each one argument), ClusterKeep (keep
%   the folder after a complete read), ClusterTasks ([] : from the estimated time of
%   the fits) and Verbose; with any other Cluster none of them may be given.
%   settings has fields dir, args, keep, tasks, verbose and most_tasks, the array
%   size that Slurm takes by default (MaxArraySize 1001: indices 1 to 1000).
  most_tasks = 1000;
  given = ~isempty(opts.ClusterDir) || ~isempty(opts.ClusterArgs) || ~isequal(opts.ClusterKeep, false) || ...
          ~isempty(opts.ClusterTasks);
  if ~isequal(opts.Cluster, 'slurm')
    if given
      error('skm:clusterOption', '%s: ClusterDir, ClusterArgs, ClusterKeep and ClusterTasks go with Cluster ''slurm'' only', ...
            caller);
    end
  end
  dir = opts.ClusterDir;
  if ~(ischar(dir) && (isempty(dir) || (size(dir, 1) == 1 && ~any(dir == char(0)))))
    error('skm:clusterDir', '%s: ClusterDir must be the name of a folder (a char row), got %s', caller, shown(dir));
  end
  args = opts.ClusterArgs;
  if ~(iscell(args) && all(cellfun(@(a) ischar(a) && size(a, 1) <= 1 && ~any(a == char(0)), args(:))))
    error('skm:clusterArgs', '%s: ClusterArgs must be a cell array of char rows, the options of sbatch, got %s', ...
          caller, shown(args));
  end
  ours = regexp(args, '^(--array|-a|--wrap|--parsable)', 'once');
  if any(~cellfun(@isempty, ours))
    error('skm:clusterArgs', '%s: ClusterArgs may not hold --array, -a, --wrap or --parsable, which skm_tune sets, got %s', ...
          caller, args{find(~cellfun(@isempty, ours), 1)});
  end
  keep = opts.ClusterKeep;
  if ~((islogical(keep) || isnumeric(keep)) && isscalar(keep) && (keep == 0 || keep == 1))
    error('skm:clusterKeep', '%s: ClusterKeep must be true or false, got %s', caller, shown(keep));
  end
  tasks = opts.ClusterTasks;
  if ~(isempty(tasks) && isnumeric(tasks)) && ~(whole_scalar(tasks, 1) && tasks <= most_tasks)
    error('skm:clusterTasks', '%s: ClusterTasks must be [] or a whole number from 1 to %d, got %s', ...
          caller, most_tasks, shown(tasks));
  end
  settings = struct('dir', dir, 'args', {args(:)'}, 'keep', logical(keep), 'tasks', double(tasks), ...
                    'verbose', opts.Verbose, 'most_tasks', most_tasks);
end

%!shared opts
%! opts = struct('Cluster', 'slurm', 'ClusterDir', '', 'ClusterArgs', {{}}, 'ClusterKeep', false, ...
%!               'ClusterTasks', [], 'Verbose', []);

%!test
%! s = slurm_settings(opts, 'skm_tune');
%! assert({s.dir, s.args, s.keep, s.tasks, s.most_tasks}, {'', cell(1, 0), false, [], 1000});
%! o = opts;  o.ClusterDir = 'runs/a b';  o.ClusterArgs = {'--partition=short', '--time=0:10:00'};
%! o.ClusterKeep = 1;  o.ClusterTasks = 3;
%! s = slurm_settings(o, 'skm_tune');
%! assert({s.dir, s.args, s.keep, s.tasks}, {'runs/a b', {'--partition=short', '--time=0:10:00'}, true, 3});
%! o = opts;  o.Cluster = [];
%! slurm_settings(o, 'skm_tune');   % the defaults go with any Cluster

%!test
%! cases = {'ClusterDir', 3, 'skm:clusterDir', 'ClusterDir must be the name of a folder \(a char row\), got double 3';
%!          'ClusterDir', ['a', char(0)], 'skm:clusterDir', 'ClusterDir must be';
%!          'ClusterArgs', '--time=5', 'skm:clusterArgs', 'ClusterArgs must be a cell array of char rows';
%!          'ClusterArgs', {'-p', 1}, 'skm:clusterArgs', 'ClusterArgs must be';
%!          'ClusterArgs', {['-p', char(0)]}, 'skm:clusterArgs', 'ClusterArgs must be';
%!          'ClusterArgs', {'--array=1-3'}, 'skm:clusterArgs', 'may not hold --array, -a, --wrap or --parsable, which skm_tune sets, got --array=1-3';
%!          'ClusterArgs', {'-a', '1'}, 'skm:clusterArgs', 'got -a$';
%!          'ClusterKeep', 'yes', 'skm:clusterKeep', 'ClusterKeep must be true or false, got ''yes''';
%!          'ClusterTasks', 0, 'skm:clusterTasks', 'ClusterTasks must be \[\] or a whole number from 1 to 1000, got double 0';
%!          'ClusterTasks', 1001, 'skm:clusterTasks', 'got double 1001'};
%! for k = 1:rows(cases)
%!   o = opts;  o.(cases{k, 1}) = cases{k, 2};
%!   try
%!     slurm_settings(o, 'skm_tune');
%!     error('case %d passed', k);
%!   catch err
%!     assert(err.identifier, cases{k, 3});
%!     assert(! isempty(regexp(err.message, cases{k, 4}, 'once')), err.message);
%!   end
%! end
%! o = opts;  o.Cluster = 'parfor';  o.ClusterKeep = true;
%! fail('slurm_settings(o, ''skm_tune'')', 'ClusterDir, ClusterArgs, ClusterKeep and ClusterTasks go with Cluster ''slurm'' only');
