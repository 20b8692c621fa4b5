#!/usr/bin/env python3
"""Writes cmake/text_order.ld: the functions a run of the terminal back end
calls, from start-up through the menu the terminal benchmark opens and
closes, laid out first and together in the executable's text.

The kernel maps the pages of a file around each page fault in 64 kB runs,
so code spread over the whole text made all of it resident. Run it again
after the code has changed much; a name that no longer exists only goes
unmatched, and a function missing from the list only costs pages.

  bench/terminal/text_order.py <quorlin-example> [output]

It needs valgrind. The executable must have its symbols (Release or
RelWithDebInfo, not stripped).
"""
import os
import pty
import select
import signal
import struct
import subprocess
import sys
import tempfile
import time
import fcntl
import termios

KEYS = [b"\x1b[21~", b"\x1bOB", b"\x1bOA", b"\x1b", b"\x1b"]  # F10, Down, Up, Escape twice


def drain(fd, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                os.read(fd, 65536)
            except OSError:
                return


def called_names(program):
    """The function names callgrind saw called, from start-up to the end."""
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "callgrind.out")
        pid, fd = pty.fork()
        if pid == 0:
            # As the benchmark starts it.
            os.environ.update(TERM="xterm-256color", LC_ALL="C.UTF-8", QUORLIN_BACKEND="terminal")
            os.execvp("valgrind", ["valgrind", "--tool=callgrind", "--demangle=no",
                                   "--callgrind-out-file=" + out, program])
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        # Valgrind is some fifty times slower: long pauses, so that a lone
        # Escape is still told from the start of a sequence.
        drain(fd, 8)
        for key in KEYS:
            os.write(fd, key)
            drain(fd, 2)
        os.kill(pid, signal.SIGTERM)
        drain(fd, 5)
        os.waitpid(pid, 0)
        names = set()
        with open(out, errors="replace") as f:
            for line in f:
                if line.startswith(("fn=", "cfn=")) and ") " in line:
                    names.add(line.split(") ", 1)[1].strip())
        return names


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = sys.argv[1]
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "cmake", "text_order.ld")
    called = called_names(program)
    # The executable's own functions, in the order they are laid out now, so
    # that what is together in a source file stays together.
    symbols = subprocess.run(["nm", "--defined-only", "-n", program], check=True,
                             capture_output=True, text=True).stdout
    # Constructors and destructors have several names for one body, and its
    # section is named after one of them: every name of a body called.
    at = {}
    for line in symbols.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in "tTwW":
            at.setdefault(fields[0], []).append(fields[2])
    ordered = []
    for names in at.values():  # in address order
        if any(name in called for name in names):
            # Constructors of statics are in .text.startup, listed whole.
            ordered += [n for n in names if not n.startswith("_GLOBAL__sub_I") and n not in ordered]
    if len(ordered) < 50:
        sys.exit(f"text_order.py: only {len(ordered)} functions seen; did the run start?")
    with open(output, "w") as f:
        f.write("/* Made by bench/terminal/text_order.py: the functions a run of the\n"
                "   terminal back end calls, first in the text and together. */\n")
        f.write("SECTIONS\n{\n  .text.run :\n  {\n")
        # What runs before main: the entry point, the C runtime's start-up
        # and the constructors of statics, which the linker's own script
        # would put after the list.
        f.write("    *crt1.o(.text) *crtbegin*.o(.text)\n")
        f.write("    *(.text.startup .text.startup.*)\n")
        for name in ordered:
            f.write(f"    *(.text.{name})\n")
        # The rest of the terminal back end, most of which a run calls: what
        # is added to it later is near at hand before the list is made again.
        f.write("    *libquorlin_display_terminal.a:*(.text._*)\n")
        f.write("  }\n}\nINSERT BEFORE .text;\n")
    print(f"text_order.py: {len(ordered)} functions in {output}")


if __name__ == "__main__":
    main()
