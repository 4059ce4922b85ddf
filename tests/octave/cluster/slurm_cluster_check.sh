#!/usr/bin/env bash
# skm_tune through Slurm on a private test cluster of this machine: its own MUNGE
# daemon (own key and socket), slurmctld and two slurmd nodes, each node in a network
# namespace of its own with its own host name and a link-local address on a bridge of
# ours, or one node on loopback where veth links cannot be made; all of it inside
# private mount, PID, UTS, IPC and network namespaces, so that nothing meets another
# run's daemons and no packet leaves them.  Runs slurm_tune_check.m and
# slurm_interrupt_check.py on it.
#   slurm_cluster_check.sh OCTAVE_CLI PLUGIN_DIR INST_DIR
# Exits with 77 (skipped), saying why, without Slurm, MUNGE, iproute2, Python or
# private namespaces.  Every daemon is stopped by its pid on the way out; the
# namespace's PID 1 is this script, so whatever ends it (the 150 s watchdog among
# others) ends every process in it.
set -u
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" != --inside ]; then
  missing=()
  for tool in munged munge slurmctld slurmd sbatch squeue scancel sinfo ip unshare python3 timeout; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "slurm_cluster_check: skipped: ${missing[*]} not found (scripts/install-deps installs them)"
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
    echo "slurm_cluster_check: skipped: no private namespaces here ($why)"
    exit 77
  fi
  work=$(mktemp -d /tmp/skm_slurm_check.XXXXXX)
  chmod 755 "$work"   # munged wants every folder above its socket open to all
  trap 'rm -rf "$work"' EXIT
  # shellcheck disable=SC2086
  timeout -s KILL 150 unshare $namespaces "$BASH" "$0" --inside "$work" "$@"
  status=$?
  [ $status -eq 137 ] && echo "slurm_cluster_check: the watchdog ended the run after 150 s"
  exit $status
fi

work=$2 octave=$3 plugins=$4 inst=$5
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
  echo "slurm_cluster_check: $*"
  for log in "$work"/*.log "$work"/*.out; do [ -f "$log" ] && { echo "--- $log"; tail -n 20 "$log"; }; done
  exit 1
}
trap stop_daemons EXIT

# The namespace's own /proc, for its own process ids (slurmd tracks a job's processes
# there), on a /proc made private first, so that the mount stays in the namespace.
mount --make-private /proc && mount -t proc proc /proc || fail "cannot mount the namespace's /proc"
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
  echo "slurm_cluster_check: no veth links here; one node on loopback"
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  pids=() nodes=(node1) addresses=(127.0.0.1) node_pids=() control=127.0.0.1
  rm -f "$work"/go-*
fi
echo "slurm_cluster_check: nodes ${nodes[*]} at ${addresses[*]}, the controller at $control"

mkdir -p "$work/munge" "$work/socket" "$work/state"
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
echo "slurm_cluster_check: the cluster is up: $(sinfo --noheader --format='%D node(s) %T, %c CPUs each')"

trainer=$work/trainer
mkdir "$trainer"
cp "$here/slurm_greedy_train.m" "$trainer/greedy_train.m"
ln -s "$plugins/greedy_train.mex" "$trainer/real_greedy_train.mex"
cd "$work"
status=0
"$octave" --no-gui --no-window-system --norc --quiet --no-history "$here/slurm_tune_check.m" \
  "$plugins" "$inst" "$trainer" "$work" || status=1
python3 "$here/slurm_interrupt_check.py" "$octave" "$plugins" "$inst" "$trainer" "$work" || status=1
left=$(squeue --noheader 2>&1)
[ -z "$left" ] || { echo "slurm_cluster_check: jobs left in the queue: $left"; status=1; }
[ $status -eq 0 ] || fail "a check failed"
echo "slurm_cluster_check: passed"
