#!/usr/bin/env bash
# skm_tune on a cluster of two servers of Octave's parallel package on loopback
# addresses of this machine gives the local result bit for bit.
#   tune_cluster_check.sh OCTAVE_CLI PLUGIN_DIR INST_DIR SHIM CHECK_M
# Exits with 77 (skipped) without the parallel package's server.  Starts the servers (as nobody when run as root: the server refuses root), runs
# CHECK_M within 150 s, and stops the servers and their workers whatever happens;
# a watchdog stops them after 170 s even if this script is killed.
set -u
octave_cli=$1 plugin_dir=$2 inst_dir=$3 shim=$4 check=$5
server=""
for candidate in /usr/libexec/octave-pserver /usr/lib/x86_64-linux-gnu/octave/packages/parallel-*/*/bin/octave-pserver; do
  [ -x "$candidate" ] && server=$candidate && break
done
if [ -z "$server" ]; then
  echo "tune_cluster_check: no octave-pserver (Debian's octave-parallel)"
  exit 77
fi
as_user=()
[ "$(id -u)" = 0 ] && as_user=(runuser -u nobody --)
# Two addresses of 127/8 of our own, from our process id, so that parallel runs of
# this test do not meet on the servers' fixed ports.
base="127.$(( ($$ >> 8) % 250 + 1 )).$(( $$ % 250 + 1 ))"
addresses=("$base.2" "$base.3")
node=$(uname -n)
pids=()
stop_servers() {
  for pid in "${pids[@]}"; do
    for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do kill "$child" 2>/dev/null; done
    kill "$pid" 2>/dev/null
  done
  for address in "${addresses[@]}"; do rm -f "/tmp/.octave-$node-$address.pid"; done
}
trap stop_servers EXIT
for address in "${addresses[@]}"; do
  rm -f "/tmp/.octave-$node-$address.pid"
  "${as_user[@]}" env LD_PRELOAD="$shim" LOOPBACK_ADDRESS="$address" "$server" \
    --octave-binary "$octave_cli" --no-auth || exit 1
  for _ in $(seq 50); do
    [ -s "/tmp/.octave-$node-$address.pid" ] && break
    sleep 0.1
  done
  pid=$(cat "/tmp/.octave-$node-$address.pid" 2>/dev/null) || { echo "server on $address did not start"; exit 1; }
  pids+=("$pid")
done
( sleep 170; for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done ) >/dev/null 2>&1 &
disown
cd /tmp
timeout 150 "$octave_cli" --no-gui --no-window-system --norc --quiet --no-history "$check" \
  "$plugin_dir" "$inst_dir" "${addresses[@]}"
