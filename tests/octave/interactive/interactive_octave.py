"""An interactive octave-cli behind pipes, for checks that interrupt it: commands go in,
output is read up to the next prompt (or up to a pattern), SIGINT is timed from sending
to the prompt, and the process's own counts (processor time, bytes read) tell a check
that a call is under way."""
import os
import re
import select
import signal
import subprocess
import sys
import time


class InteractiveOctave:
    # Put together at run time, so that the echo of the line that sets it does not hold it.
    PROMPT = b"@@prompt@@"

    def __init__(self, octave, name, env=None):
        self.name = name
        # Pipes rather than a terminal, which a fresh root may not offer; --interactive
        # makes Octave treat the interrupt as at its prompt.
        self.proc = subprocess.Popen([octave, "--no-gui", "--norc", "--no-history", "--quiet", "--interactive",
                                      "--no-line-editing"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, env=env)
        self.pid = self.proc.pid
        self.pending = b""
        self.send("PS1(['@@pro', 'mpt@@ ']);")
        self.read_until_prompt(60)

    def fail(self, text):
        sys.exit("%s: %s" % (self.name, text))

    def send(self, text):
        os.write(self.proc.stdin.fileno(), (text + "\n").encode())

    def read_until(self, pattern, timeout, what):
        """The output up to and with the first match of the regular expression PATTERN
        (bytes); WHAT names it when it does not come."""
        fd, end = self.proc.stdout.fileno(), time.time() + timeout
        while True:
            found = re.search(pattern, self.pending)
            if found:
                out, self.pending = self.pending[:found.end()], self.pending[found.end():]
                return out
            if time.time() >= end:
                break
            ready, _, _ = select.select([fd], [], [], 0.01)
            if ready:
                try:
                    self.pending += os.read(fd, 65536)
                except OSError:
                    break
        self.fail("no %s within %g s; output so far: %r" % (what, timeout, self.pending[-500:]))

    def read_until_prompt(self, timeout):
        """The output up to and with the next prompt."""
        return self.read_until(re.escape(self.PROMPT), timeout, "prompt")

    def command(self, text, timeout=60):
        self.send(text)
        return self.read_until_prompt(timeout)

    def interrupt(self, timeout=30):
        """SIGINT; the output up to the prompt and the seconds it took to come."""
        sent = time.time()
        os.kill(self.pid, signal.SIGINT)
        out = self.read_until_prompt(timeout)
        return out, time.time() - sent

    def processor_seconds(self):
        """The processor time that Octave has taken so far, its threads' user and system
        time together."""
        with open("/proc/%d/stat" % self.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def bytes_read(self):
        """The bytes that Octave has read so far, from files and pipes alike."""
        with open("/proc/%d/io" % self.pid) as f:
            return int(re.search(r"^rchar: (\d+)$", f.read(), re.M).group(1))

    def wait_for(self, done, what, timeout=60):
        """Polls DONE() until it holds, reading Octave's output meanwhile: None then, or
        the output up to the prompt if the prompt comes first (the command has ended)."""
        fd, end = self.proc.stdout.fileno(), time.time() + timeout
        while not done():
            if self.PROMPT in self.pending:
                return self.read_until_prompt(0)
            if time.time() > end:
                self.fail("no %s within %g s; output so far: %r" % (what, timeout, self.pending[-500:]))
            ready, _, _ = select.select([fd], [], [], 0.001)
            if ready:
                self.pending += os.read(fd, 65536)
        return None

    def settle(self, tries=10):
        """After a SIGINT that met the idle prompt, which may drop the next line of input:
        sends numbered marks until one comes back, and drops the output up to the prompt
        after it; Octave answers in order, so the next output read is the next command's."""
        fd = self.proc.stdout.fileno()
        for k in range(tries):
            self.send("disp(['set', 'tled %d'])" % k)
            answer, end = b"settled %d\n" % k, time.time() + 2
            while time.time() < end:
                mark = self.pending.find(answer)
                if mark >= 0 and self.PROMPT in self.pending[mark:]:
                    self.pending = self.pending[self.pending.index(self.PROMPT, mark) + len(self.PROMPT):]
                    return
                ready, _, _ = select.select([fd], [], [], 0.01)
                if ready:
                    self.pending += os.read(fd, 65536)
        self.fail("Octave answered no mark after the interrupt; output so far: %r" % self.pending[-500:])

    def exit(self):
        self.send("exit")
        self.proc.wait(timeout=30)
