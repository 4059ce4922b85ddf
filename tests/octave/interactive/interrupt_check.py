#!/usr/bin/env python3
"""Ctrl-C (SIGINT) during a long fit in an interactive octave-cli: the fit ends as
interrupted, short of its limit, as interpreted code does (try/catch does not see the
interrupt), no result is kept, sampled_train's generator is where it was, and the session
goes on working.  The same for long predictions, one piece of work each on one thread.

Each signal goes to a call that is under way, whatever the machine's load: once Octave
has spent processor time in it, and a call takes more than a hundred times that.  Each
is small beside the machine's memory (a fit's storage by its max_sv, a few hundred
megabytes), so that other processes' memory does not refuse it.  How long the prompt
takes to come back is printed, not held to a bound: a busy machine delays it by as much
as it delays everything else.

    interrupt_check.py OCTAVE_CLI PLUGIN_DIR
"""
import re
import sys

from interactive_octave import InteractiveOctave

# Fits at tol 0 of 20000 samples, 25 s each here, signalled after FIT_SECONDS of
# processor time; the last progress line says why the fit stopped.
FITS = ("greedy_train(X, y, [], 1, 10, 0, struct('verbose', true, 'max_sv', 3000))",
        "sampled_train(X, y, [], 1, 10, 0, struct('verbose', true, 'max_sv', 6000))")
FIT_SECONDS = 0.2
STOPPED = rb"_train: (\d+)/(\d+) selected [^\n]*; stopped: interrupted\n"
# 25600 new samples against 2e6 support vectors: minutes of predictions in one call,
# signalled after these processor seconds in it.
PREDICTION_SECONDS = (0.2, 0.33, 0.47)


def signal_under_way(session, command, seconds, what):
    """Sends COMMAND and SIGINT once Octave has spent SECONDS of processor time since;
    the output up to the prompt and the prompt's latency."""
    start = session.processor_seconds()
    session.send(command)
    ended = session.wait_for(lambda: session.processor_seconds() - start >= seconds, "%g s of %s" % (seconds, what))
    if ended is not None:
        session.fail("%s ended before the signal: %r" % (what, ended[-300:]))
    return session.interrupt(60)


def main():
    octave, plugins = sys.argv[1], sys.argv[2]
    session = InteractiveOctave(octave, "interrupt_check")
    session.command("addpath('%s'); randn('state', 3); X = randn(2, 20000); y = sign(X(1,:) .* X(2,:))';" % plugins)
    session.command("clear sampled_train; first = sampled_train(X(:, 1:500), y(1:500), [], 1, 10, 0.3); clear sampled_train;")

    for fit in FITS:
        command = "clear a; try, a = %s; disp(['fin', 'ished']); catch err, disp(['cau', 'ght: ', err.message]); end" % fit
        out, latency = signal_under_way(session, command, FIT_SECONDS, fit)
        print("interrupt_check: %s: prompt back %.3f s after SIGINT" % (fit, latency))
        if b"finished" in out or b"caught" in out:
            session.fail("%s ended otherwise than by the interrupt: %r" % (fit, out[-300:]))
        stopped = re.search(STOPPED, out)
        if not stopped or int(stopped.group(1)) >= int(stopped.group(2)):
            session.fail("%s did not stop short of its limit as interrupted: %r" % (fit, out[-300:]))
        answer = session.command("disp(['kept: ', num2str(exist('a', 'var'))]); "
                                 "disp(['same: ', num2str(isequal(sampled_train(X(:, 1:500), y(1:500), [], 1, 10, 0.3), first))]); "
                                 "clear sampled_train")
        if b"kept: 0" not in answer or b"same: 1" not in answer:
            session.fail("after %s: %r" % (fit, answer[-300:]))

    session.command("SV = randn(10, 2e6); Z = randn(10, 64 * 400); w = randn(2e6, 1);")
    latencies = []
    for seconds in PREDICTION_SECONDS:
        out, latency = signal_under_way(session, "clear d; d = kernel_predict(Z, SV, [], [], 0.1, w, 0); disp(['fin', 'ished'])",
                                        seconds, "prediction")
        latencies.append(latency)
        if b"finished" in out:
            session.fail("kernel_predict ended otherwise than by the interrupt: %r" % out[-300:])
        if b"kept: 0" not in session.command("disp(['kept: ', num2str(exist('d', 'var'))])"):
            session.fail("kernel_predict kept its result after the interrupt")
    print("interrupt_check: kernel_predict: prompt back %s s after SIGINT" % " ".join("%.3f" % a for a in latencies))
    session.exit()
    print("interrupt_check: passed")


if __name__ == "__main__":
    main()
