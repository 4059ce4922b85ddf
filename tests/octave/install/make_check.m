% skm_make, the build script for the host's prompt, run in Octave (whose mex is
% mkoctfile --mex): each plug-in it builds exports mexFunction alone, has its help
% script beside it, and gives the bits of the CMake build's plug-ins.
% The plug-ins linked as skm_make links them for MATLAB, with MATLAB_LINK_FLAGS of
% plugins.mk (here by the package's Makefile, with the export map): they need no
% symbol version of the C++ runtime (GLIBCXX_, CXXABI_), so a host that ships an
% older one loads them; they export mexFunction alone, give the same bits, and the
% host's errors pass through them.
%   octave-cli make_check.m SOURCE_DIR PLUGIN_DIR WORK_DIR
args = argv ();
[source_dir, plugin_dir, work] = deal (args{1:3});
addpath (fullfile (fileparts (fileparts (mfilename ("fullpath"))), "reference"));   % toolbox_fits
confirm_recursive_rmdir (false);
if (exist (work, "dir"))
  rmdir (work, "s");
end
% As a user runs it: from the repository's root.
home = cd (source_dir);
skm_make (work);
cd (home);

for c = {"greedy_train", "sampled_train", "kernel_predict"}
  assert (exist (fullfile (work, [c{1} ".m"]), "file") == 2, "no help script beside %s", c{1});
  [status, exports] = system (sprintf ("nm -D --defined-only '%s' | awk '{print $3}'", ...
                                       fullfile (work, [c{1} ".mex"])));
  assert (status == 0 && strcmp (strtrim (exports), "mexFunction"), "%s exports:\n%s", c{1}, exports);
end

addpath (work);
made = toolbox_fits ();
assert (all (strncmp (made.plugins, work, numel (work))));
rmpath (work);
clear functions
addpath (plugin_dir);
built = toolbox_fits ();
assert (isequal (rmfield (made, "plugins"), rmfield (built, "plugins")));

static_dir = fullfile (work, "static");
mkdir (static_dir);
for part = {"runtime", "core", "train", "predict", "host", "plugins.mk", fullfile("package", "Makefile")}
  copyfile (fullfile (source_dir, part{1}), static_dir);
end
[status, flags] = system (sprintf (["printf 'include plugins.mk\\nprint:\\n\\t@echo $(OCTAVE_LINK_FLAGS) " ...
                                      "$(MATLAB_LINK_FLAGS)\\n' | make -s -C '%s' -f - print"], static_dir));
assert (status == 0 && ! isempty (strfind (flags, "-static-libstdc++")), "the link flags: %s", flags);
plugins = strcat ({"greedy_train", "sampled_train", "kernel_predict"}, ".mex");
[status, out] = system (sprintf ("make -s -C '%s' -j8 %s 'OCTAVE_LINK_FLAGS=%s' 2>&1", ...
                                 static_dir, strjoin (plugins, " "), strtrim (flags)));
assert (status == 0, "the plug-ins with MATLAB's link flags:\n%s", out);
for p = plugins
  file = fullfile (static_dir, p{1});
  [status, versions] = system (sprintf ("objdump -T '%s' | grep -o '[A-Z]*_[0-9][0-9.]*' | sort -u", file));
  assert (status == 0 && isempty (regexp (versions, 'GLIBCXX_|CXXABI_', "once")), ...
          "%s needs these symbol versions:\n%s", p{1}, versions);
  [status, exports] = system (sprintf ("nm -D --defined-only '%s' | awk '{print $3}'", file));
  assert (status == 0 && strcmp (strtrim (exports), "mexFunction"), "%s exports:\n%s", p{1}, exports);
end
printf ("make_check: with MATLAB's link flags the plug-ins need %s\n", strjoin (strsplit (strtrim (versions)), " "));
rmpath (plugin_dir);
clear functions
addpath (static_dir);
static = toolbox_fits ();
assert (all (strncmp (static.plugins, static_dir, numel (static_dir))));
assert (isequal (rmfield (static, "plugins"), rmfield (built, "plugins")));
try
  greedy_train (ones (2, 3), [1; 2], [], 1, 1, 0.1);
  error ("make_check: greedy_train raised no error");
catch err
  assert (err.identifier, "greedy_train:targets");
end
printf ("make_check: the plug-ins of skm_make give the bits of %s\n", plugin_dir);
