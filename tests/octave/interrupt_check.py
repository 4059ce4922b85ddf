#!/usr/bin/env python3
"""Ctrl-C (SIGINT) during a long fit in an interactive octave-cli: the prompt is back within a
second, as for interpreted code (try/catch does not see the interrupt), no result is
kept, sampled_train's generator is where it was, and the session goes on working.  During
predictions of 64 new samples against 2e6 support vectors, one piece of work each on one
thread, the prompt is back within PREDICTION_BOUND.

    interrupt_check.py OCTAVE_CLI PLUGIN_DIR
"""
import os
import select
import signal
import subprocess
import sys
import time

LATENCY_BOUND = 1.0  # seconds from SIGINT to the prompt
# A prediction's pieces are bounded in work (about 20 ms); a call of 64 new samples
# against 2e6 support vectors of 10 coordinates, one piece of 64 samples before that
# bound, takes about 0.5 s and answered in up to 0.42 s.
PREDICTION_BOUND = 0.2


def main():
    octave, plugins = sys.argv[1], sys.argv[2]
    # Pipes rather than a terminal, which a fresh root may not offer; --interactive makes
    # Octave treat the interrupt as at its prompt.
    proc = subprocess.Popen([octave, "--no-gui", "--norc", "--no-history", "--quiet", "--interactive",
                             "--no-line-editing"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    pid, fd, to_octave = proc.pid, proc.stdout.fileno(), proc.stdin.fileno()
    pending = b""

    def read_until(token, timeout):
        nonlocal pending
        end = time.time() + timeout
        while time.time() < end:
            if token in pending:
                i = pending.index(token) + len(token)
                out, pending = pending[:i], pending[i:]
                return out
            ready, _, _ = select.select([fd], [], [], 0.01)
            if ready:
                try:
                    pending += os.read(fd, 65536)
                except OSError:
                    break
        sys.exit("interrupt_check: no %r within %g s; output so far: %r" % (token, timeout, pending[-500:]))

    def command(text, timeout=60):
        os.write(to_octave, (text + "\n").encode())
        return read_until(PROMPT, timeout)

    # The prompt is put together at run time, so that the echo of this line does not hold it.
    os.write(to_octave, b"PS1(['@@pro', 'mpt@@ ']);\n")
    PROMPT = b"@@prompt@@"
    read_until(PROMPT, 60)
    command("addpath('%s'); randn('state', 3); X = randn(2, 20000); y = sign(X(1,:) .* X(2,:))';" % plugins)
    command("clear sampled_train; first = sampled_train(X(:, 1:500), y(1:500), [], 1, 10, 0.3); clear sampled_train;")

    for fit in ("greedy_train(X, y, [], 1, 10, 0)", "sampled_train(X, y, [], 1, 10, 0)"):
        os.write(to_octave, ("clear a; try, a = %s; disp(['fin', 'ished']); catch, disp(['cau', 'ght']); end\n" % fit).encode())
        time.sleep(2.0)  # both fits run for minutes at tol 0
        sent = time.time()
        os.kill(pid, signal.SIGINT)
        out = read_until(PROMPT, 30)
        latency = time.time() - sent
        print("interrupt_check: %s: prompt back %.3f s after SIGINT" % (fit, latency))
        if latency > LATENCY_BOUND:
            sys.exit("interrupt_check: %s took %.3f s to stop, more than %g s" % (fit, latency, LATENCY_BOUND))
        if b"finished" in out or b"caught" in out:
            sys.exit("interrupt_check: %s ended otherwise than by the interrupt: %r" % (fit, out[-300:]))
        answer = command("disp(['kept: ', num2str(exist('a', 'var'))]); "
                         "disp(['same: ', num2str(isequal(sampled_train(X(:, 1:500), y(1:500), [], 1, 10, 0.3), first))]); "
                         "clear sampled_train")
        if b"kept: 0" not in answer or b"same: 1" not in answer:
            sys.exit("interrupt_check: after %s: %r" % (fit, answer[-300:]))
    command("SV = randn(10, 2e6); Z = randn(10, 64); w = randn(2e6, 1);")
    answers = []
    for delay in (1.0, 1.13, 1.27, 1.41, 1.55):
        os.write(to_octave, b"for r = 1:1000, d = kernel_predict(Z, SV, [], [], 0.1, w, 0); end\n")
        time.sleep(delay)
        sent = time.time()
        os.kill(pid, signal.SIGINT)
        read_until(PROMPT, 30)
        answers.append(time.time() - sent)
    print("interrupt_check: kernel_predict: prompt back %s s after SIGINT" % " ".join("%.3f" % a for a in answers))
    if max(answers) > PREDICTION_BOUND:
        sys.exit("interrupt_check: kernel_predict took %.3f s to stop, more than %g s" % (max(answers), PREDICTION_BOUND))
    os.write(to_octave, b"exit\n")
    proc.wait(timeout=30)
    print("interrupt_check: passed")


if __name__ == "__main__":
    main()
