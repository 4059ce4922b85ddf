#!/usr/bin/env bash
# skm_tune through Slurm on the private cluster of slurm_cluster.sh: the bits, the
# failure and the resubmission (slurm_tune_check.m), Ctrl-C (slurm_interrupt_check.py),
# and afterwards no job left in the queue and no file left in the toolbox's folders.
#   slurm_cluster_check.sh OCTAVE_CLI PLUGIN_DIR INST_DIR
# Exits with 77 (skipped), saying why, where slurm_cluster.sh cannot run or without
# Python.
set -u
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != --inside ]; then
  command -v python3 >/dev/null 2>&1 || { echo "slurm_cluster_check: skipped: python3 not found"; exit 77; }
  exec "$here/slurm_cluster.sh" "$BASH" "$here/$(basename "$0")" --inside "$@"
fi
octave=$2 plugins=$3 inst=$4
# The stand-in greedy_train goes first on the path, here and on the nodes.
trainer=$SKM_CLUSTER_WORK/trainer
mkdir "$trainer"
cp "$here/slurm_greedy_train.m" "$trainer/greedy_train.m"
ln -s "$plugins/greedy_train.mex" "$trainer/real_greedy_train.mex"
before=$(ls -A "$inst" "$inst/private")
status=0
"$octave" --no-gui --no-window-system --norc --quiet --no-history "$here/slurm_tune_check.m" \
  "$plugins" "$inst" "$trainer" "$SKM_CLUSTER_WORK" || status=1
python3 "$here/slurm_interrupt_check.py" "$octave" "$plugins" "$inst" "$trainer" "$SKM_CLUSTER_WORK" || status=1
# The tasks, which run in the toolbox's folder, leave nothing there.
[ "$(ls -A "$inst" "$inst/private")" = "$before" ] ||
  { echo "slurm_cluster_check: files left in the toolbox: $(ls -A "$inst" "$inst/private")"; status=1; }
left=$(squeue --noheader 2>&1)
[ -z "$left" ] || { echo "slurm_cluster_check: jobs left in the queue: $left"; status=1; }
[ $status -eq 0 ] && echo "slurm_cluster_check: passed"
exit $status
