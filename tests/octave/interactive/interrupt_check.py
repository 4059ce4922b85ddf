#!/usr/bin/env python3
"""Ctrl-C (SIGINT) during a long fit in an interactive octave-cli: the prompt is back within a
second, as for interpreted code (try/catch does not see the interrupt), no result is
kept, sampled_train's generator is where it was, and the session goes on working.  During
predictions of 64 new samples against 2e6 support vectors, one piece of work each on one
thread, the prompt is back within PREDICTION_BOUND.

    interrupt_check.py OCTAVE_CLI PLUGIN_DIR
"""
import sys
import time

from interactive_octave import InteractiveOctave

LATENCY_BOUND = 1.0  # seconds from SIGINT to the prompt
# A prediction's pieces are bounded in work (about 20 ms); a call of 64 new samples
# against 2e6 support vectors of 10 coordinates, one piece of 64 samples before that
# bound, takes about 0.5 s and answered in up to 0.42 s.
PREDICTION_BOUND = 0.2


def main():
    octave, plugins = sys.argv[1], sys.argv[2]
    session = InteractiveOctave(octave, "interrupt_check")
    session.command("addpath('%s'); randn('state', 3); X = randn(2, 20000); y = sign(X(1,:) .* X(2,:))';" % plugins)
    session.command("clear sampled_train; first = sampled_train(X(:, 1:500), y(1:500), [], 1, 10, 0.3); clear sampled_train;")

    for fit in ("greedy_train(X, y, [], 1, 10, 0)", "sampled_train(X, y, [], 1, 10, 0)"):
        session.send("clear a; try, a = %s; disp(['fin', 'ished']); catch, disp(['cau', 'ght']); end" % fit)
        time.sleep(2.0)  # both fits run for minutes at tol 0
        out, latency = session.interrupt()
        print("interrupt_check: %s: prompt back %.3f s after SIGINT" % (fit, latency))
        if latency > LATENCY_BOUND:
            sys.exit("interrupt_check: %s took %.3f s to stop, more than %g s" % (fit, latency, LATENCY_BOUND))
        if b"finished" in out or b"caught" in out:
            sys.exit("interrupt_check: %s ended otherwise than by the interrupt: %r" % (fit, out[-300:]))
        answer = session.command("disp(['kept: ', num2str(exist('a', 'var'))]); "
                                 "disp(['same: ', num2str(isequal(sampled_train(X(:, 1:500), y(1:500), [], 1, 10, 0.3), first))]); "
                                 "clear sampled_train")
        if b"kept: 0" not in answer or b"same: 1" not in answer:
            sys.exit("interrupt_check: after %s: %r" % (fit, answer[-300:]))
    session.command("SV = randn(10, 2e6); Z = randn(10, 64); w = randn(2e6, 1);")
    answers = []
    for delay in (1.0, 1.13, 1.27, 1.41, 1.55):
        session.send("for r = 1:1000, d = kernel_predict(Z, SV, [], [], 0.1, w, 0); end")
        time.sleep(delay)
        answers.append(session.interrupt()[1])
    print("interrupt_check: kernel_predict: prompt back %s s after SIGINT" % " ".join("%.3f" % a for a in answers))
    if max(answers) > PREDICTION_BOUND:
        sys.exit("interrupt_check: kernel_predict took %.3f s to stop, more than %g s" % (max(answers), PREDICTION_BOUND))
    session.exit()
    print("interrupt_check: passed")


if __name__ == "__main__":
    main()
