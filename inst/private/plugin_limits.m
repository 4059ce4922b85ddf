function limits = plugin_limits(caller, what)
% PLUGIN_LIMITS  What the plug-ins take and what this process may use, as the plug-ins
% themselves say (COMMAND('limits'), doc/plugins.md), so that the M-file layer keeps
% no copy of their constants and reads no system file of its own.
%
%   limits = plugin_limits(caller)
%     threads     the most threads a call takes
%     processors  the processors the process may keep busy: its affinity mask within
%                 its control group's CPU quota
%     seed        the largest seed of the sampled trainer
%     capacity    the most selections of a fit: fields greedy and sampled
%     candidates  the candidates that sampled_train draws per selection
%   asked of the plug-ins once a session.
%   bytes = plugin_limits(caller, 'memory')
%     the bytes this process may still take (Inf where nothing bounds it), asked of
%     kernel_predict at every call, since it changes as the session runs.
%   Without the plug-ins on the path both raise skm:plugins, naming the addpath to run.
  persistent known;
  if nargin > 1 && strcmp(what, 'memory')
    limits = ask('kernel_predict', caller).memory_bytes;
    return;
  end
  if isempty(known)
    greedy = ask('greedy_train', caller);
    sampled = ask('sampled_train', caller);
    known = struct('threads', greedy.max_threads, 'processors', greedy.processors, ...
                   'seed', greedy.largest_seed, ...
                   'capacity', struct('greedy', greedy.most_selections, 'sampled', sampled.most_selections), ...
                   'candidates', sampled.candidate_count);
  end
  limits = known;
end

function answer = ask(command, caller)
  % A compiled plug-in (3), or a function file of its name in front of one (2).
  if ~any(exist(command) == [2, 3]) %#ok<EXIST>
    error('skm:plugins', '%s: the plug-in %s is not on the path: %s', caller, command, path_advice());
  end
  answer = feval(command, 'limits');
end

function text = path_advice()
  % The plug-ins' folder of a build beside inst/ (CMake's build/octave, or skm_make's
  % build/<mexext>), else where they are found.
  inst = fileparts(fileparts(mfilename('fullpath')));
  for folder = {fullfile(inst, '..', 'build', 'octave'), fullfile(inst, '..', 'build', mexext())}
    if exist(fullfile(folder{1}, ['kernel_predict.' mexext()]), 'file') == 2
      text = sprintf('run addpath(''%s'')', absolute(folder{1}));
      return;
    end
  end
  text = sprintf(['add the folder that holds kernel_predict.%s, addpath(''FOLDER'') (build/octave ' ...
                  'of a build of the toolbox), or run pkg load skm where it is installed as a package'], mexext());
end

function name = absolute(name)
  if exist('OCTAVE_VERSION', 'builtin') ~= 0
    name = canonicalize_file_name(name);
  end
end

%!test
%! % The plug-ins' own figures, the same for all three commands.
%! limits = plugin_limits('test');
%! assert(limits.threads, kernel_predict('limits').max_threads);
%! assert(limits.processors, sampled_train('limits').processors);
%! assert(limits.seed, 2^32 - 1);
%! assert(limits.capacity, struct('greedy', greedy_train('limits').most_selections, ...
%!                                'sampled', sampled_train('limits').most_selections));
%! assert(limits.candidates, sampled_train('limits').candidate_count);
%! bytes = plugin_limits('test', 'memory');
%! assert(isscalar(bytes) && bytes > 0);
