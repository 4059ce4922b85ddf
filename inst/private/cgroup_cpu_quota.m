function quota = cgroup_cpu_quota(groups, mounts, read)
% CGROUP_CPU_QUOTA  The processors that the control groups of a process let it keep
% busy, rounded up, the least along its group and the group's ancestors; 0 for none.
% GROUPS is the text of /proc/self/cgroup, MOUNTS that of /proc/self/mountinfo, and
% READ(file) returns a file's text ('' when it cannot be read).  The unified hierarchy
% sets a quota in cpu.max ("QUOTA PERIOD" or "max PERIOD"), v1's cpu controller in
% cpu.cfs_quota_us (-1: none) over cpu.cfs_period_us.  The plug-ins read the same files
% for their own clamp (runtime/machine_limits.cpp).
  quota = 0;
  for v1 = [false true]
    if v1
      path = regexp(groups, '(?m)^\d+:(?:[^:\n]*,)?cpu(?:,[^:\n]*)?:([^\n]*)$', 'tokens', 'once');
      mount = regexp(mounts, '(?m)^\S+ \S+ \S+ (\S+) (\S+) [^\n]* - cgroup \S+ (?:\S*,)?cpu(?:,\S*)?$', 'tokens', 'once');
    else
      path = regexp(groups, '(?m)^0::([^\n]*)$', 'tokens', 'once');
      mount = regexp(mounts, '(?m)^\S+ \S+ \S+ (\S+) (\S+) [^\n]* - cgroup2 ', 'tokens', 'once');
    end
    if isempty(path) || isempty(mount)
      continue;
    end
    [root, top] = deal(mount{1}, mount{2});
    rest = path{1};
    if ~strcmp(root, '/')
      % A mount of part of the hierarchy shows only the groups below its root.
      if ~strncmp(rest, root, numel(root)) || (numel(rest) > numel(root) && rest(numel(root) + 1) ~= '/')
        continue;
      end
      rest = rest(numel(root) + 1:end);
    end
    folder = regexprep([top, rest], '/+$', '');
    while true
      if v1
        q = str2double(read([folder, '/cpu.cfs_quota_us']));
        p = str2double(read([folder, '/cpu.cfs_period_us']));
      else
        qp = sscanf(read([folder, '/cpu.max']), '%f %f');
        [q, p] = deal(NaN);
        if numel(qp) == 2
          [q, p] = deal(qp(1), qp(2));
        end
      end
      if q > 0 && p > 0 && (quota == 0 || ceil(q / p) < quota)
        quota = ceil(q / p);
      end
      if numel(folder) <= numel(top)
        break;
      end
      folder = folder(1:find(folder == '/', 1, 'last') - 1);
    end
  end
end

%!function text = from(files, name)
%!  text = '';
%!  if isfield(files, 'names') && any(strcmp(files.names, name))
%!    text = files.texts{strcmp(files.names, name)};
%!  end
%!endfunction

%!shared hybrid_groups, hybrid_mounts, container_mounts
%! hybrid_groups = sprintf('9:name=systemd:/\n4:memory:/jobs/a1\n2:cpu,cpuacct:/jobs/a1\n1:cpuset:/\n0::/user.slice/u.scope\n');
%! hybrid_mounts = sprintf(['33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:9 - cgroup cgroup rw,cpu,cpuacct\n', ...
%!                          '35 32 0:32 / /sys/fs/cgroup/cpuset rw,relatime - cgroup cgroup rw,cpuset\n', ...
%!                          '42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n']);
%! container_mounts = sprintf('40 1 0:39 /kubepods/pod7 /sys/fs/cgroup ro,nosuid - cgroup2 cgroup2 rw\n');

%!test
%! ## No quota anywhere, or no files: none.
%! assert (cgroup_cpu_quota (hybrid_groups, hybrid_mounts, @(f) ''), 0);
%! files.names = {'/sys/fs/cgroup/unified/user.slice/u.scope/cpu.max', '/sys/fs/cgroup/cpu,cpuacct/jobs/a1/cpu.cfs_quota_us', ...
%!                '/sys/fs/cgroup/cpu,cpuacct/jobs/a1/cpu.cfs_period_us'};
%! files.texts = {sprintf('max 100000\n'), sprintf('-1\n'), sprintf('100000\n')};
%! assert (cgroup_cpu_quota (hybrid_groups, hybrid_mounts, @(f) from (files, f)), 0);

%!test
%! ## A v1 quota of 2.5 CPUs gives 3; a tighter cpu.max of an ancestor in the unified
%! ## hierarchy gives its 2.
%! files.names = {'/sys/fs/cgroup/cpu,cpuacct/jobs/a1/cpu.cfs_quota_us', '/sys/fs/cgroup/cpu,cpuacct/jobs/a1/cpu.cfs_period_us'};
%! files.texts = {sprintf('250000\n'), sprintf('100000\n')};
%! assert (cgroup_cpu_quota (hybrid_groups, hybrid_mounts, @(f) from (files, f)), 3);
%! files.names{end + 1} = '/sys/fs/cgroup/unified/user.slice/cpu.max';
%! files.texts{end + 1} = sprintf('150000 100000\n');
%! assert (cgroup_cpu_quota (hybrid_groups, hybrid_mounts, @(f) from (files, f)), 2);

%!test
%! ## A container's mount shows its own part of the hierarchy, its root at the mount
%! ## point; a group outside that part is not read.
%! files.names = {'/sys/fs/cgroup/c1/cpu.max', '/sys/fs/cgroup/cpu.max'};
%! files.texts = {sprintf('max 100000\n'), sprintf('400000 100000\n')};
%! assert (cgroup_cpu_quota (sprintf('0::/kubepods/pod7/c1\n'), container_mounts, @(f) from (files, f)), 4);
%! assert (cgroup_cpu_quota (sprintf('0::/kubepods/pod70\n'), container_mounts, @(f) from (files, f)), 0);
