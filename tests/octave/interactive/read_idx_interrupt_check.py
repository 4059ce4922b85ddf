#!/usr/bin/env python3
"""Ctrl-C (SIGINT) while skm_read_idx reads a large IDX file, plain and gzipped, in an
interactive octave-cli: the read ends as interpreted code does (try/catch does not see
the interrupt), no result is kept, the temporary folder is left empty, no gzip outlives
the read (not even as a zombie), and the session goes on reading.

The signal goes once Octave has read a few pieces of the data, whatever the machine's
load, so that it meets the reading itself.  How long the prompt takes to come back is
printed, not held to a bound: a busy machine delays it by as much as it delays
everything else.

    read_idx_interrupt_check.py OCTAVE_CLI INST_DIR WORK_DIR
"""
import os
import shutil
import struct
import sys
import zlib

from interactive_octave import InteractiveOctave

ROWS, COLUMNS = 10000, 20000  # a 200 MB uint8 array: small beside the machine's memory
UNDER_WAY = 3 * (4 << 20)  # bytes read before the signal: three of skm_read_idx's pieces
READ_ATTEMPTS = 5


def write_fixtures(work):
    header = bytes([0, 0, 8, 2]) + struct.pack(">II", ROWS, COLUMNS)
    plain = os.path.join(work, "large-ubyte")
    with open(plain, "wb") as f:  # sparse: zeros that take no disk
        f.write(header)
        f.truncate(len(header) + ROWS * COLUMNS)
    packer = zlib.compressobj(1, zlib.DEFLATED, 31)  # 31: the gzip format
    zeros = bytes(COLUMNS)
    with open(plain + ".gz", "wb") as f:
        f.write(packer.compress(header))
        for _ in range(ROWS):
            f.write(packer.compress(zeros))
        f.write(packer.flush())
    small = os.path.join(work, "small-ubyte.gz")
    with open(small, "wb") as f:
        f.write(zlib.compress(bytes([0, 0, 8, 1]) + struct.pack(">I", 3) + bytes([7, 8, 9]), wbits=31))
    return plain, plain + ".gz", small


def children(pid):
    """The processes whose parent is PID, zombies included."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                with open("/proc/%s/comm" % entry) as f:
                    found.append("%s (%s, state %s)" % (f.read().strip(), entry, fields[0]))
    return found


def interrupted_read(session, name):
    """Reads NAME and sends SIGINT once the reading is under way.  A read that still
    ends before the signal meets it is tried again; the output up to the prompt and
    the latency of the read that the signal met."""
    for attempt in range(READ_ATTEMPTS):
        start = session.bytes_read()
        session.send("clear A; try, A = skm_read_idx('%s'); disp(['fin', 'ished']); "
                     "catch, disp(['cau', 'ght']); end" % name)
        ended = session.wait_for(lambda: session.bytes_read() - start >= UNDER_WAY, "reading of %s" % name)
        if ended is not None:
            session.fail("reading %s ended before it was under way: %r" % (name, ended[-300:]))
        out, latency = session.interrupt(60)
        if b"finished" not in out:
            return out, latency
        session.settle()
    session.fail("every read of %s ended before the signal, %d attempts" % (name, READ_ATTEMPTS))


def main():
    octave, inst, work = sys.argv[1], sys.argv[2], sys.argv[3]
    shutil.rmtree(work, ignore_errors=True)
    temp = os.path.join(work, "temp")
    os.makedirs(temp)
    plain, packed, small = write_fixtures(work)
    # Octave's temporary folder is ours to watch.
    session = InteractiveOctave(octave, "read_idx_interrupt_check", env=dict(os.environ, TMPDIR=temp))
    session.command("addpath('%s');" % inst)

    # The one step no interrupt can stop is the host's making of the result array (the
    # plain file's before its read, the gzipped file's after): the signal comes after
    # the first pieces, within the reading itself.
    for name in (plain, packed):
        out, latency = interrupted_read(session, name)
        print("read_idx_interrupt_check: %s: prompt back %.3f s after SIGINT" % (os.path.basename(name), latency))
        if b"caught" in out:
            session.fail("reading %s ended otherwise than by the interrupt: %r" % (name, out[-300:]))
        left, running = os.listdir(temp), children(session.pid)
        if left or running:
            session.fail("after %s: left in the temporary folder %r, still running %r" % (name, left, running))
        answer = session.command("disp(['kept: ', num2str(exist('A', 'var'))]); "
                                 "disp(['read: ', mat2str(skm_read_idx('%s'))])" % small)
        if b"kept: 0" not in answer or b"read: [7;8;9]" not in answer:
            session.fail("after %s: %r" % (name, answer[-300:]))
    session.exit()
    shutil.rmtree(work)
    print("read_idx_interrupt_check: passed")


if __name__ == "__main__":
    main()
