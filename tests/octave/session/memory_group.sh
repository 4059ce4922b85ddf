#!/bin/sh
# Runs a command under a memory limit of LIMIT bytes: in a memory control group of its
# own, made below the group of this shell (cgroup v2 memory.max, or v1
# memory.limit_in_bytes) and removed afterwards; where the machine lets no such group
# be made, says why and runs it under an address-space limit of SPACE bytes instead
# (ulimit -v).  The command's own exit status is the result: a command that the
# kernel's out-of-memory killer ends gives 137.
#   memory_group.sh LIMIT SPACE COMMAND [ARGUMENT...]
set -u
limit=$1
space=$2
shift 2

# The folder of this shell's group in the hierarchy of the given type: cgroup2, or
# cgroup with the memory controller (/proc/self/cgroup names the group, the mount in
# /proc/self/mountinfo its folder).
folder_of() {
  if [ "$1" = cgroup2 ]; then
    path=$(sed -n 's/^0::\(.*\)$/\1/p' /proc/self/cgroup)
  else
    path=$(sed -n 's/^[0-9]*:\([^:]*,\)*memory\(,[^:]*\)*:\(.*\)$/\3/p' /proc/self/cgroup)
  fi
  [ -n "$path" ] || return 1
  awk -v type="$1" -v path="$path" '{
    for (i = 1; $i != "-"; i++) ;
    if ($(i + 1) != type || (type == "cgroup" && $(i + 3) !~ /(^|,)memory(,|$)/)) next
    root = $4
    rest = path
    if (root != "/") { if (index(path, root) != 1) next; rest = substr(path, length(root) + 1) }
    sub(/\/$/, "", rest)
    print $5 rest
    exit
  }' /proc/self/mountinfo
}

group=""
why="no memory control group is mounted"
for type in cgroup2 cgroup; do
  parent=$(folder_of $type) || continue
  [ -n "$parent" ] && [ -d "$parent" ] || continue
  if [ $type = cgroup2 ]; then file=memory.max; else file=memory.limit_in_bytes; fi
  candidate="$parent/skm_memory_check_$$"
  if ! mkdir "$candidate" 2>/dev/null; then
    why="cannot make a group in $parent"
    continue
  fi
  if [ -f "$candidate/$file" ] && echo "$limit" > "$candidate/$file" 2>/dev/null; then
    group=$candidate
    break
  fi
  rmdir "$candidate"
  why="the memory controller is not enabled for the groups below $parent"
done

if [ -z "$group" ]; then
  echo "memory_group.sh: $why; the command runs under ulimit -v instead" >&2
  ulimit -v $((space / 1024)) && exec "$@"
  exit 1
fi
trap 'rmdir "$group"' EXIT
echo "memory_group.sh: $group, $file $(cat "$group/$file")" >&2
sh -c 'echo $$ > "$0/cgroup.procs" && exec "$@"' "$group" "$@"
