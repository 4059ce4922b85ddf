function skm_make (out_dir)
% SKM_MAKE  Build the toolbox's plug-ins with this host's mex command.
%
%   skm_make
%   skm_make (out_dir)
%
%   Compiles greedy_train, sampled_train and kernel_predict from the sources beside
%   this file, with the sources and flags that plugins.mk lists for every build of
%   the toolbox, using the mex command of the host it runs in: MATLAB's mex, or
%   GNU Octave's (mkoctfile --mex).  Each plug-in's help script (help/) is copied
%   beside it.  out_dir defaults to build/<mexext> beside this file, for instance
%   build/mexa64; then addpath (out_dir) and help greedy_train.
%
%   The sources use GCC's vector extensions and function clones: in MATLAB choose a
%   compiler of the GCC family with mex -setup C++ (gcc on Linux, MinGW-w64 on
%   Windows).  On Windows the version stamp of sampled_train, host/sampled_train.rc,
%   is not compiled in.  MATLAB's plug-ins carry the compiler's C++ runtime
%   (-static-libstdc++), so they load in a MATLAB that ships an older one; this needs
%   MATLAB R2018a or later (mex -R2017b).

  root = fileparts (mfilename ('fullpath'));
  if nargin < 1 || isempty (out_dir)
    out_dir = fullfile (root, 'build', mexext ());
  end
  list = read_plugin_list (fullfile (root, 'plugins.mk'));
  in_octave = exist ('OCTAVE_VERSION', 'builtin') ~= 0;

  flags = [list.RELEASE_FLAGS, list.CXX_FLAGS, {['-std=c++' list.CXX_STANDARD{1}]}];
  if on_x86 (in_octave)
    flags = [flags, list.X86_FLAGS];
  end
  dirs = [list.NUMERIC_DIRS, list.HOST_DIRS];
  includes = strcat ('-I', cellfun (@(d) fullfile (root, d), dirs, 'UniformOutput', false));
  if in_octave
    host_flags = list.OCTAVE_FLAGS;
    link_args = [{['-Wl,--version-script=' fullfile(root, list.EXPORT_MAP{1})]}, list.OCTAVE_LINK_FLAGS];
  else
    % MATLAB's mex applies its own export map (the gateway and MATLAB's API version
    % query), which hides the C++ runtime linked in (MATLAB_LINK_FLAGS, plugins.mk).
    host_flags = {};
    link_args = [{['LDFLAGS=$LDFLAGS ' sprintf('%s ', list.MATLAB_LINK_FLAGS{:})]}, list.MATLAB_LIBS];
  end

  if ~exist (out_dir, 'dir') && ~mkdir (out_dir)
    error ('skm_make:output', 'skm_make: cannot make the folder %s', out_dir);
  end
  obj_dir = tempname ();
  mkdir (obj_dir);
  cleanup = onCleanup (@() remove_folder (obj_dir, in_octave));

  numeric = compile (in_octave, root, list.NUMERIC_SOURCES, [flags, list.NUMERIC_FLAGS], includes, ...
                     fullfile (obj_dir, 'numeric'));
  shared = compile (in_octave, root, list.HOST_SOURCES, [flags, host_flags], includes, ...
                    fullfile (obj_dir, 'host'));
  for k = 1:numel (list.COMMANDS)
    command = list.COMMANDS{k};
    gateway = compile (in_octave, root, {fullfile('host', [command '.cpp'])}, [flags, host_flags], ...
                       includes, fullfile (obj_dir, command));
    fprintf ('skm_make: %s\n', fullfile (out_dir, [command '.' mexext()]));
    if in_octave
      output = {'-o', fullfile(out_dir, [command '.' mexext()])};
    else
      output = {'-outdir', out_dir, '-output', command};
    end
    run_mex (in_octave, flags, [output, gateway, shared, numeric, link_args]);
    copyfile (fullfile (root, 'help', [command '.m']), out_dir);
  end
  fprintf ('skm_make: done; addpath (''%s'')\n', out_dir);
end

% The "NAME = words" and "NAME += words" lines of plugins.mk, as cell arrays of words.
function list = read_plugin_list (file)
  list = struct ();
  lines = regexp (fileread (file), '[^\n]*', 'match');
  for k = 1:numel (lines)
    tokens = regexp (lines{k}, '^([A-Z0-9_]+) *(\+?=) *(.*)$', 'tokens', 'once');
    if isempty (tokens)
      continue;
    end
    words = regexp (tokens{3}, '\S+', 'match');
    if strcmp (tokens{2}, '+=')
      words = [list.(tokens{1}), words];
    end
    list.(tokens{1}) = words;
  end
end

% SSE2 arithmetic is asked for on x86 processors only.
function x86 = on_x86 (in_octave)
  if in_octave
    x86 = ~isempty (regexp (computer (), '^(x86_64|i.86)', 'once'));
  else
    x86 = any (strcmp (computer ('arch'), {'glnxa64', 'win64', 'maci64'}));
  end
end

% Compiles each source into an object of its own in obj_dir; returns the objects.
function objects = compile (in_octave, root, sources, flags, includes, obj_dir)
  mkdir (obj_dir);
  objects = cell (1, numel (sources));
  for k = 1:numel (sources)
    [~, name] = fileparts (sources{k});
    if ispc ()
      objects{k} = fullfile (obj_dir, [name '.obj']);
    else
      objects{k} = fullfile (obj_dir, [name '.o']);
    end
    source = fullfile (root, sources{k});
    if in_octave
      run_mex (in_octave, flags, [{'-c'}, includes, {source, '-o', objects{k}}]);
    else
      run_mex (in_octave, flags, [{'-c'}, includes, {'-outdir', obj_dir, source}]);
    end
  end
end

function remove_folder (folder, in_octave)
  if in_octave
    confirm_recursive_rmdir (false, 'local');
  end
  rmdir (folder, 's');
end

% One call of the host's mex with the toolbox's flags in place of the host's own.
function run_mex (in_octave, flags, args)
  flag_text = sprintf ('%s ', flags{:});
  if in_octave
    % mkoctfile reads these from the environment in place of the flags Octave was
    % built with (OpenMP, source fortification, -O2).
    names = {'CXXFLAGS', 'XTRA_CXXFLAGS', 'CPPFLAGS'};
    saved = cellfun (@getenv, names, 'UniformOutput', false);
    restore = onCleanup (@() cellfun (@setenv, names, saved));
    setenv ('CXXFLAGS', flag_text);
    setenv ('XTRA_CXXFLAGS', ' ');
    setenv ('CPPFLAGS', ' ');
    mex (args{:});
  else
    % MATLAB's own optimisation flags give way to the toolbox's (in flags).
    mex ('-R2017b', ['CXXFLAGS=$CXXFLAGS ' flag_text], 'CXXOPTIMFLAGS=', args{:});
  end
end
