#!/usr/bin/env bash
# A private Slurm cluster on this machine for as long as a command runs: its own MUNGE
# daemon (own key and socket), slurmctld and two slurmd nodes of 2 CPUs each, each
# node in a network namespace of its own with its own host name and a link-local
# address on a bridge of ours, or one node on loopback where veth links cannot be
# made; all of it inside private mount, PID, UTS, IPC and network namespaces, so that
# nothing meets another run's daemons and no packet leaves them.
#   slurm_cluster.sh [--seconds S] COMMAND [ARG...]
# COMMAND runs in those namespaces with SLURM_CONF set and SKM_CLUSTER_WORK naming a
# scratch folder that every node sees; its status is this script's.  Exits with 77
# (skipped), saying why, without Slurm, MUNGE, iproute2 or private namespaces.  Every
# daemon is stopped by its pid on the way out; the namespace's PID 1 is this script,
# so whatever ends it (the watchdog after S seconds, 150 unless given, among others)
# ends every process in it.
set -u

if [ "${1:-}" != --inside ]; then
  seconds=150
  if [ "${1:-}" = --seconds ]; then seconds=$2; shift 2; fi
  [ $# -gt 0 ] || { echo "usage: slurm_cluster.sh [--seconds S] COMMAND [ARG...]" >&2; exit 2; }
  missing=()
  for tool in munged munge slurmctld slurmd sbatch squeue scancel sinfo ip unshare timeout; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "slurm_cluster: skipped: ${missing[*]} not found (scripts/install-deps installs them)"
    exit 77
  fi
  # In a chroot, whose root is no mount point, unshare cannot make the mounts private;
  # then the script makes /proc private itself before it mounts the namespace's own.
  namespaces=
  for try in "" "--propagation unchanged" "--user --map-root-user"; do
    # shellcheck disable=SC2086
    if why=$(unshare $try --mount --pid --uts --ipc --net --fork true 2>&1); then
      namespaces="$try --mount --pid --uts --ipc --net --fork --kill-child"
      break
    fi
  done
  if [ -z "$namespaces" ]; then
    echo "slurm_cluster: skipped: no private namespaces here ($why)"
    exit 77
  fi
  work=$(mktemp -d /tmp/skm_slurm_cluster.XXXXXX)
  chmod 755 "$work"   # munged wants every folder above its socket open to all
  trap 'rm -rf "$work"' EXIT
  # shellcheck disable=SC2086
  timeout -s KILL "$seconds" unshare $namespaces "$BASH" "$0" --inside "$work" "$@"
  status=$?
  [ $status -eq 137 ] && echo "slurm_cluster: the watchdog ended the run after $seconds s"
  exit $status
fi

work=$2
shift 2
export SKM_CLUSTER_WORK=$work
export SLURM_CONF=$work/slurm.conf   # written before any daemon reads it
pids=()
stop_daemons() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
}
fail() {
  echo "slurm_cluster: $*"
  for log in "$work"/*.log "$work"/*.out; do [ -f "$log" ] && { echo "--- $log"; tail -n 20 "$log"; }; done
  exit 1
}
trap stop_daemons EXIT

mounted() { awk -v at="$1" '$5 == at { found = 1 } END { exit !found }' /proc/self/mountinfo; }
shared_mounts=$(grep -c ' shared:' /proc/self/mountinfo)
# The namespace's own /proc, for its own process ids (slurmd tracks a job's processes
# there), on a /proc made private first, so that the mount stays in the namespace.
mount --make-private /proc && mount -t proc proc /proc || fail "cannot mount the namespace's /proc"
# slurmd reads the processors under /sys and wants a control-group file system at
# /sys/fs/cgroup, though it uses none here; a fresh root has neither, so the namespace
# gets its own sysfs and a read-only view of the hierarchy that this machine's
# processes are in (cgroup v2, or v1's name=systemd).
if ! mounted /sys/fs/cgroup; then
  if [ "$shared_mounts" -gt 0 ]; then
    echo "slurm_cluster: skipped: /sys/fs/cgroup is missing, and mounts shared with the host forbid mounting one"
    exit 77
  fi
  mounted /sys || mount -t sysfs sysfs /sys || fail "cannot mount the namespace's /sys"
  if [ "$(cat /proc/self/cgroup)" = "0::/" ] || ! grep -q ':name=systemd:' /proc/self/cgroup; then
    mount -t cgroup2 -o ro cgroup2 /sys/fs/cgroup
  else
    mount -t tmpfs -o size=64k,mode=755 cgroup /sys/fs/cgroup && mkdir /sys/fs/cgroup/systemd &&
      mount -t cgroup -o ro,none,name=systemd cgroup /sys/fs/cgroup/systemd
  fi || fail "cannot mount a control-group file system at /sys/fs/cgroup"
fi
hostname skm-control
ip link set lo up || fail "cannot bring up loopback"

# The nodes: each a process in a network and UTS namespace of its own that waits
# until its link is up, then becomes slurmd.
node_start() {  # name, address
  mkfifo "$work/go-$1"
  unshare --net --uts "$BASH" -c 'hostname "$1" && read -r _ <"$2" && ip link set lo up &&
    ip link set eth0 up && ip addr add "$3/24" dev eth0 && exec slurmd -D -N "$1"' \
    node "$1" "$work/go-$1" "$2" >"$work/slurmd-$1.out" 2>&1 &
  node_pid=$!
}
own_net=$(readlink /proc/self/ns/net)
nodes=() addresses=() node_pids=()
if ip link add skmbr type bridge 2>/dev/null && ip addr add 169.254.77.1/24 dev skmbr && ip link set skmbr up; then
  for i in 1 2; do
    node_start "node$i" "169.254.77.$((i + 1))"
    pids+=("$node_pid")
    for _ in $(seq 50); do
      [ "$(readlink /proc/"$node_pid"/ns/net 2>/dev/null)" != "$own_net" ] && break
      sleep 0.05
    done
    ip link add "skmv$i" type veth peer name eth0 netns "$node_pid" 2>/dev/null &&
      ip link set "skmv$i" master skmbr up || break
    nodes+=("node$i") addresses+=("169.254.77.$((i + 1))") node_pids+=("$node_pid")
  done
fi
control=169.254.77.1
if [ ${#nodes[@]} -lt 2 ]; then
  echo "slurm_cluster: no veth links here; one node on loopback"
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  # An address of loopback besides 127.0.0.1: the daemons' getaddrinfo (AI_ADDRCONFIG)
  # finds none to listen on without one.
  ip addr add 127.0.0.2/8 dev lo || fail "cannot add 127.0.0.2 to loopback"
  pids=() nodes=(node1) addresses=(127.0.0.2) node_pids=() control=127.0.0.2
  rm -f "$work"/go-*
fi
echo "slurm_cluster: nodes ${nodes[*]} at ${addresses[*]}, the controller at $control"

mkdir -p "$work/munge" "$work/socket" "$work/state"
for node in "${nodes[@]}"; do mkdir -p "$work/spool-$node"; done
chmod 700 "$work/munge"
head -c 1024 /dev/urandom >"$work/munge/munge.key"
chmod 600 "$work/munge/munge.key"
socket=$work/socket/munge.socket
munged -F --num-threads=4 --key-file="$work/munge/munge.key" --socket="$socket" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/munged.log" --seed-file="$work/munge/seed" \
  >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do munge -n -S "$socket" >/dev/null 2>&1 && break; sleep 0.1; done
munge -n -S "$socket" >/dev/null 2>&1 || fail "munged did not start"

{
  cat <<EOF
ClusterName=skmcheck
SlurmctldHost=skm-control($control)
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool-%n
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd-%n.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd-%n.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
SlurmdParameters=config_overrides
MpiDefault=none
ReturnToService=2
KillWait=5
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
PartitionName=check Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
  for i in "${!nodes[@]}"; do
    echo "NodeName=${nodes[$i]} NodeAddr=${addresses[$i]} CPUs=2 State=UNKNOWN"
  done
} >"$SLURM_CONF"

slurmctld -D -i >/dev/null 2>&1 &
pids+=($!)
if [ ${#node_pids[@]} -gt 0 ]; then
  for node in "${nodes[@]}"; do echo go >"$work/go-$node"; done
else
  slurmd -D -N node1 >"$work/slurmd-node1.out" 2>&1 &
  pids+=($!)
fi
for _ in $(seq 100); do
  states=$(sinfo --noheader --format=%T 2>/dev/null | sort -u | tr '\n' ' ')
  [ "$states" = "idle " ] && break
  sleep 0.2
done
[ "$states" = "idle " ] || fail "the nodes are not idle: $states"
echo "slurm_cluster: the cluster is up: $(sinfo --noheader --format='%D node(s) %T, %c CPUs each')"

cd "$work"
"$@"
status=$?
[ $status -eq 0 ] || [ $status -eq 77 ] || fail "$1 ended with status $status"
exit $status
