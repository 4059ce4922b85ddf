#!/usr/bin/env python3
"""Ctrl-C (SIGINT) in an interactive octave-cli while skm_tune waits for its Slurm job
array: the prompt comes back, no result is kept, the array leaves the queue (squeue) and
the folder stays; the same call then gives its result from that folder.  Runs on the test
cluster of slurm_cluster_check.sh (SLURM_CONF in the environment); the stand-in
greedy_train in TRAINER_DIR holds every fit while the file hold exists.

    slurm_interrupt_check.py OCTAVE_CLI PLUGIN_DIR INST_DIR TRAINER_DIR WORK_DIR
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "interactive"))
from interactive_octave import InteractiveOctave  # noqa: E402


def queue():
    return subprocess.run(["squeue", "--noheader", "--array", "--format=%T"], capture_output=True, text=True,
                          check=True).stdout.split()


def wait_for(what, test, seconds):
    """The seconds it took test() to hold."""
    start = time.time()
    while time.time() < start + seconds:
        if test():
            return time.time() - start
        time.sleep(0.2)
    sys.exit("slurm_interrupt_check: %s within %g s; the queue: %s" % (what, seconds, queue()))


def main():
    octave, plugins, inst, trainer, work = sys.argv[1:6]
    folder = os.path.join(work, "interrupted")
    hold = os.path.join(trainer, "hold")
    open(hold, "w").close()
    session = InteractiveOctave(octave, "slurm_interrupt_check")
    session.command("addpath('%s'); addpath('%s'); addpath('%s'); warning('off', 'skm:gridEdge');"
                    " t = (1:150)'; c = mod(t, 3) + 1; X = [c .* cos(t), c .* sin(t)] + 0.6 * [sin(7 * t), cos(11 * t)];"
                    % (plugins, inst, trainer))
    tune = ("clear r; r = skm_tune(X, c, 'Gamma', [0.3, 1], 'Cost', 10, 'Folds', 3, 'Cluster', 'slurm',"
            " 'ClusterDir', '%s', 'ClusterTasks', 3, 'Verbose', false); disp(['fin', 'ished'])" % folder)
    session.send(tune)
    wait_for("no task of the array ran", lambda: "RUNNING" in queue(), 30)
    out, latency = session.interrupt(30)
    print("slurm_interrupt_check: prompt back %.3f s after SIGINT" % latency)
    if b"finished" in out:
        sys.exit("slurm_interrupt_check: the call ended otherwise than by the interrupt: %r" % out[-300:])
    # The test cluster's KillWait is 5 s: a task that SIGTERM has not ended by then is killed.
    emptied = wait_for("the array did not leave the queue", lambda: not queue(), 60)
    answer = session.command("disp(['kept: ', num2str(exist('r', 'var')), ' folder: ', num2str(exist('%s', 'dir'))])"
                             % folder)
    if b"kept: 0 folder: 7" not in answer:
        sys.exit("slurm_interrupt_check: after the interrupt: %r" % answer[-300:])
    print("slurm_interrupt_check: the array left the queue %.1f s after the prompt, the folder stayed" % emptied)
    os.remove(hold)
    answer = session.command(tune, 60)
    if b"finished" not in answer or os.path.exists(folder):
        sys.exit("slurm_interrupt_check: the same call again: %r" % answer[-500:])
    session.exit()
    print("slurm_interrupt_check: the same call then finished and removed the folder")


if __name__ == "__main__":
    main()
