#!/usr/bin/env python3
"""Writes cmake/start_code.ld: the functions a start on X11 runs,
up to the first popup and its close, laid out together at the front of the
executable's code.

The kernel maps a file's pages in blocks of 64 kB around the one a fault
asks for, so code run at start-up that lies scattered through the
executable makes all of it resident: 708 of its 764 kB, of which 209 kB
were run. The list is a layout only; a function missing from it (new, or
renamed since) is placed as before, and a name that no longer exists
matches nothing. Run this again when the start-up path has changed much.

It builds quorlin-example with a link map in its own build directory, runs
it a few times under callgrind through the X11 bench's probe on a private
Xvfb with openbox, and keeps each code section that held an instruction
run, in the order of the link.

Usage: bench/x11/start_code.py [build-dir]
"""
import bisect
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUTPUT = os.path.join(ROOT, "cmake", "start_code.ld")
# Right press the moment the frame shows, and after a spell at rest: the
# two ways the first popup meets the start-up's own work.
IDLE_SPELLS = ["0", "1"] * 3
# Run natively but not seen under callgrind, which runs one thread at a
# time: the opener's wait for the local work, when the opener is ahead.
ALSO_RUN = [".text._ZNSt18condition_variable4waitERSt11unique_lockISt5mutexE"]


def build(build_dir):
    subprocess.run([os.path.join(ROOT, "scripts", "setup"), "bench"], check=True,
                   stdout=sys.stderr)
    map_file = os.path.join(build_dir, "quorlin-example.map")
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                    "-DQUORLIN_BENCH=ON", "-DQUORLIN_TESTS=OFF",
                    "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-Map," + map_file],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", str(os.cpu_count() or 1),
                    "--target", "x11_probe", "quorlin-example"],
                   check=True, stdout=subprocess.DEVNULL)
    return map_file


def start_display(work):
    """A private Xvfb with openbox on it; their processes and the display."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                             "1280x1024x24", "-nolisten", "tcp", "-noreset"],
                            pass_fds=[write_end], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        display = ":" + f.readline().strip()
    env = dict(os.environ, DISPLAY=display)
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    return xvfb, wm, env


def run_addresses(build_dir, work):
    """The offsets of every instruction in the executable the runs ran."""
    probe = os.path.join(build_dir, "bench", "x11", "x11_probe")
    program = os.path.join(build_dir, "quorlin-example")
    valgrind = shutil.which("valgrind")
    if not valgrind:
        sys.exit("start_code: valgrind is not installed (scripts/setup bench)")
    xvfb, wm, env = start_display(work)
    addresses = set()
    try:
        subprocess.run([probe, "--wm-ready"], env=env, check=True)
        env["QUORLIN_BACKEND"] = "x11"
        for i, idle in enumerate(IDLE_SPELLS):
            out = os.path.join(work, "callgrind.%d" % i)
            result = subprocess.run(
                [probe, "--idle", idle, valgrind, "--tool=callgrind", "--dump-instr=yes",
                 "--compress-pos=no", "--compress-strings=no", "--callgrind-out-file=" + out,
                 program], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                text=True, check=True)
            if "popup_ms=-" in result.stdout or "status=0" not in result.stdout:
                sys.exit("start_code: a run did not get to its popup and close: " +
                         result.stdout.strip())
            addresses |= read_callgrind(out, os.path.realpath(program))
    finally:
        wm.terminate()
        xvfb.terminate()
        wm.wait()
        xvfb.wait()
    return addresses


def read_callgrind(path, program):
    """Instruction offsets callgrind gives for the functions of program."""
    addresses = set()
    current = None  # the object of the function whose costs follow
    ob = None
    with open(path) as f:
        for line in f:
            if line.startswith("ob="):
                ob = line[3:].strip()
            elif line.startswith("fn="):
                current = ob
            elif current == program and line.startswith("0x"):
                addresses.add(int(line.split()[0], 16))
    return addresses


def code_sections(map_file):
    """(address, size, name, object) of each input section placed in the code, sorted."""
    with open(map_file) as f:
        lines = f.read().split("\n")
    start = next(i for i, l in enumerate(lines) if l.startswith("Linker script and memory map"))
    sections = []
    output = None
    i = start
    while i < len(lines):
        line = lines[i]
        m = re.match(r"^(\.\S+)", line)
        if m:
            output = m.group(1)
        m = re.match(r"^ (\.text\S*)(?:\s+(0x[0-9a-f]+)\s+(0x[0-9a-f]+)\s+(\S+))?\s*$", line)
        if m and output and output.startswith(".text"):
            address, size, obj = m.group(2), m.group(3), m.group(4)
            if address is None and i + 1 < len(lines):
                # A long name has its address and size on the next line.
                m2 = re.match(r"^\s+(0x[0-9a-f]+)\s+(0x[0-9a-f]+)\s+(\S+)", lines[i + 1])
                if m2:
                    address, size, obj = m2.groups()
                    i += 1
            if address is not None and int(size, 16) > 0:
                sections.append((int(address, 16), int(size, 16), m.group(1), obj))
        i += 1
    sections.sort()
    return sections


def main():
    build_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-start-code")
    map_file = build(build_dir)
    with tempfile.TemporaryDirectory() as work:
        addresses = run_addresses(build_dir, work)
    sections = code_sections(map_file)
    starts = [s[0] for s in sections]
    run = {}
    for a in addresses:
        k = bisect.bisect_right(starts, a) - 1
        if k >= 0 and a < sections[k][0] + sections[k][1]:
            run[k] = sections[k]
    names = []
    size = 0
    for k in sorted(run):
        address, length, name, obj = run[k]
        if name.startswith((".text.unlikely", ".text.exit")):
            continue  # the cold parts stay out of the way
        if name == ".text":
            # Code of an object built without a section for each function
            # (the C start files) is named by its file, or archive and member.
            m = re.match(r"^(?:.*/)?([^/()]+\.a)\(([^()]+)\)$", obj)
            name = "*%s:%s(.text)" % m.groups() if m else "*%s(.text)" % os.path.basename(obj)
        else:
            name = "*(%s)" % name
        if name not in names:
            names.append(name)
            size += length
    for name in ALSO_RUN:
        if "*(%s)" % name not in names:
            names.append("*(%s)" % name)
    if not names:
        sys.exit("start_code: no code of the executable was seen to run")
    with open(OUTPUT, "w") as f:
        f.write("/* Written by bench/x11/start_code.py: the functions a start on X11 runs,\n"
                "   up to its first popup, together at the front of the code (%d of them,\n"
                "   %d kB). Only their order; see the script. */\n" % (len(names), size // 1024))
        f.write("SECTIONS\n{\n  .text.start :\n  {\n")
        for name in names:
            f.write("    %s\n" % name)
        f.write("  }\n}\nINSERT BEFORE .text;\n")
    print("start_code: %d sections, %d kB, in %s" % (len(names), size // 1024,
                                                     os.path.relpath(OUTPUT, ROOT)))


if __name__ == "__main__":
    main()
