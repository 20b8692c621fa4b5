#!/usr/bin/env python3
"""Writes the two lists that lay out the executable's code, from the
functions each kind of run was seen to run under callgrind:

  x11       cmake/start_code.ld: a start on X11, up to the first popup and
            its close, through the X11 bench's probe on a private Xvfb with
            openbox; laid out together at the front of the code.
  terminal  cmake/text_order.ld: a terminal run, from start-up through the
            menu the terminal bench opens and closes; laid out next.
  wayland   cmake/wayland_code.ld: a start on Wayland, up to the first popup
            and its close, through the Wayland bench's probe on a private
            headless sway; what the two lists above leave, laid out after
            the rest of the code.

The kernel maps a file's pages in blocks of 64 kB around the one a fault
asks for, so code a run needs that lies scattered through the executable
makes nearly all of it resident. The lists are a layout only; a function
missing from them (new, or renamed since) is placed as before, and a name
that no longer exists matches nothing. Run this again when the code a run
needs has changed much.

It builds quorlin-example in its own build directory without the lists
(valgrind takes only an object's .text for its code, so a function the
lists have moved out of it would not be seen to run), with a link map, and
keeps each code section that held an instruction run, in the order of the
link, so that what is together in a source file stays together.

Usage: bench/code_layout.py [--build-dir DIR] [x11] [terminal] [wayland]   (all when none is named)
"""
import argparse
import bisect
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Right press the moment the frame shows, and after a spell at rest: the
# two ways the first popup meets the start-up's own work.
IDLE_SPELLS = ["0", "1"] * 3
# Run natively but not seen under callgrind, which runs one thread at a
# time: the opener's wait for the local work, when the opener is ahead.
ALSO_RUN = [".text._ZNSt18condition_variable4waitERSt11unique_lockISt5mutexE"]
KEYS = [b"\x1b[21~", b"\x1bOB", b"\x1bOA", b"\x1b", b"\x1b"]  # F10, Down, Up, Escape twice


def build(build_dir, targets):
    subprocess.run([os.path.join(ROOT, "scripts", "setup"), "bench"], check=True,
                   stdout=sys.stderr)
    # Every executable the build links writes its own map there, the bench's
    # programs too: one file for all would be the last one linked.
    maps = os.path.join(build_dir, "link-maps")
    os.makedirs(maps, exist_ok=True)
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                    "-DQUORLIN_BENCH=ON", "-DQUORLIN_TESTS=OFF", "-DQUORLIN_CODE_LAYOUT=OFF",
                    "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-Map," + maps],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", str(os.cpu_count() or 1),
                    "--target", "quorlin-example"] + targets,
                   check=True, stdout=subprocess.DEVNULL)
    return os.path.join(maps, "quorlin-example.map")


def callgrind(out):
    valgrind = shutil.which("valgrind")
    if not valgrind:
        sys.exit("code_layout: valgrind is not installed (scripts/setup bench)")
    return [valgrind, "--tool=callgrind", "--dump-instr=yes", "--compress-pos=no",
            "--compress-strings=no", "--callgrind-out-file=" + out]


def start_display():
    """A private Xvfb with openbox on it; their processes and the environment."""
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


def probe_runs(probe, program, env, out_prefix, closed):
    """The offsets callgrind saw run in program, started by a bench's probe once
    for each spell at rest; closed tells from the probe's line that it closed."""
    addresses = set()
    for i, idle in enumerate(IDLE_SPELLS):
        out = "%s.%d" % (out_prefix, i)
        result = subprocess.run([probe, "--idle", idle] + callgrind(out) + [program],
                                env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, check=True)
        if "popup_ms=-" in result.stdout or not closed(result.stdout):
            sys.exit("code_layout: a run did not get to its popup and close: " +
                     result.stdout.strip())
        addresses |= read_callgrind(out, program)
    return addresses


def x11_addresses(build_dir, program, work):
    """The offsets of every instruction in program that starts on X11 ran."""
    probe = os.path.join(build_dir, "bench", "x11", "x11_probe")
    xvfb, wm, env = start_display()
    addresses = set()
    try:
        subprocess.run([probe, "--wm-ready"], env=env, check=True)
        env["QUORLIN_BACKEND"] = "x11"
        addresses = probe_runs(probe, program, env, os.path.join(work, "callgrind.x11"),
                               lambda out: "status=0" in out)
    finally:
        wm.terminate()
        xvfb.terminate()
        wm.wait()
        xvfb.wait()
    return addresses


def start_sway(work):
    """A private headless sway, as bench/wayland/measure.sh starts it; its process
    and the environment."""
    os.mkdir(work, 0o755)
    runtime = os.path.join(work, "runtime")
    os.mkdir(runtime, 0o700)
    config = os.path.join(work, "sway.config")
    with open(config, "w") as f:
        f.write("output HEADLESS-1 resolution 1280x1024 position 0 0\n"
                "for_window [app_id=\".*\"] floating enable\n"
                "xwayland disable\n")
    os.chmod(config, 0o644)
    command = ["sway", "-c", config]
    if os.getuid() == 0:
        # sway refuses to run as root.
        shutil.chown(runtime, "nobody", "nogroup")
        command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"] + command
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, WLR_BACKENDS="headless",
               WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1")
    env.pop("DISPLAY", None)
    sway = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    for _ in range(200):
        names = os.listdir(runtime)
        ipc = [n for n in names if n.startswith("sway-ipc.") and n.endswith(".sock")]
        display = sorted(n for n in names if re.match(r"^wayland-\d$", n))
        if ipc and display:
            break
        time.sleep(0.05)
    else:
        sway.terminate()
        sway.wait()
        sys.exit("code_layout: sway did not start")
    env.update(SWAYSOCK=os.path.join(runtime, ipc[0]), WAYLAND_DISPLAY=display[0])
    while subprocess.run(["swaymsg", "-t", "get_version"], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL).returncode != 0:
        time.sleep(0.05)
    return sway, env


def wayland_addresses(build_dir, program, work):
    """The offsets of every instruction in program that starts on Wayland ran."""
    probe = os.path.join(build_dir, "bench", "wayland", "wayland_probe")
    # sway runs as nobody when this is root, and reads its config from here.
    os.chmod(work, 0o755)
    sway, env = start_sway(os.path.join(work, "sway"))
    addresses = set()
    try:
        env["QUORLIN_BACKEND"] = "wayland"
        addresses = probe_runs(probe, program, env, os.path.join(work, "callgrind.wayland"),
                               lambda out: "close_ms=-" not in out)
    finally:
        sway.terminate()
        sway.wait()
    return addresses


def drain(fd, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                os.read(fd, 65536)
            except OSError:
                return


def terminal_addresses(build_dir, program, work):
    """The offsets of every instruction in program that a terminal run ran."""
    out = os.path.join(work, "callgrind.terminal")
    command = callgrind(out) + [program]
    pid, fd = pty.fork()
    if pid == 0:
        # As the benchmark starts it.
        os.environ.update(TERM="xterm-256color", LC_ALL="C.UTF-8", QUORLIN_BACKEND="terminal")
        os.execv(command[0], command)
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
    os.close(fd)
    return read_callgrind(out, program)


def read_callgrind(path, program):
    """Instruction offsets callgrind gives for the functions of program."""
    addresses = set()
    current = None  # the object of the function whose costs follow
    ob = None
    with open(path, errors="replace") as f:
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


def sections_run(sections, addresses):
    """The linker script pattern and size of each section an address lies in, in link order."""
    starts = [s[0] for s in sections]
    run = {}
    for a in addresses:
        k = bisect.bisect_right(starts, a) - 1
        if k >= 0 and a < sections[k][0] + sections[k][1]:
            run[k] = sections[k]
    patterns = {}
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
        if name not in patterns:
            patterns[name] = length
    return patterns


def write_script(path, comment, output_section, lines, where="BEFORE"):
    with open(path, "w") as f:
        f.write("/* %s */\n" % comment)
        f.write("SECTIONS\n{\n  %s :\n  {\n" % output_section)
        for line in lines:
            f.write("    %s\n" % line)
        f.write("  }\n}\nINSERT %s .text;\n" % where)
    print("code_layout: %d lines in %s" % (len(lines), os.path.relpath(path, ROOT)))


def write_start_code(patterns):
    names = list(patterns) + ["*(%s)" % n for n in ALSO_RUN if "*(%s)" % n not in patterns]
    size = sum(patterns.values())
    write_script(os.path.join(ROOT, "cmake", "start_code.ld"),
                 "Written by bench/code_layout.py: the functions a start on X11 runs,\n"
                 "   up to its first popup, together at the front of the code (%d of them,\n"
                 "   %d kB). Only their order; see the script." % (len(names), size // 1024),
                 ".text.start", names)


def write_text_order(patterns):
    # What runs before main: the entry point, the C runtime's start-up and
    # the constructors of statics, which the linker's own script would put
    # after the list.
    lines = ["*crt1.o(.text) *crtbegin*.o(.text)", "*(.text.startup .text.startup.*)"]
    lines += [n for n in patterns
              if not n.startswith(("*(.text.startup", "*Scrt1.o", "*crt1.o", "*crtbegin"))]
    # The rest of the terminal back end, most of which a run calls: what is
    # added to it later is near at hand before the list is made again.
    lines.append("*libquorlin_display_terminal.a:*(.text._*)")
    write_script(os.path.join(ROOT, "cmake", "text_order.ld"),
                 "Written by bench/code_layout.py: the functions a run of the terminal\n"
                 "   back end calls, first in the text and together.",
                 ".text.run", lines)


def write_wayland_code(patterns):
    # What the lists before it name stays where they put it: the linker
    # places a section by the first script that names it.
    lines = [n for n in patterns
             if not n.startswith(("*(.text.startup", "*Scrt1.o", "*crt1.o", "*crtbegin"))]
    # The rest of the back end, as for the terminal's.
    lines.append("*libquorlin_display_wayland.a:*(.text._*)")
    # After the rest of the code, not before it: the rest, and the cold
    # parts the linker puts first in it, stay where the other runs had them.
    write_script(os.path.join(ROOT, "cmake", "wayland_code.ld"),
                 "Written by bench/code_layout.py: the functions a start on Wayland runs,\n"
                 "   up to its first popup, together after the other two lists; what\n"
                 "   those name too stays where they put it.",
                 ".text.wayland", lines, "AFTER")


RUNS = {
    # name: (bench targets, the run, the list it writes, the fewest sections a run sees)
    "x11": (["x11_probe"], x11_addresses, write_start_code, 1),
    "terminal": ([], terminal_addresses, write_text_order, 50),
    "wayland": (["wayland_probe"], wayland_addresses, write_wayland_code, 50),
}


def main():
    parser = argparse.ArgumentParser(description="Writes cmake/start_code.ld, "
                                     "cmake/text_order.ld and cmake/wayland_code.ld "
                                     "from callgrind runs.")
    parser.add_argument("--build-dir", type=os.path.abspath,
                        default=os.path.join(ROOT, "build-code-layout"))
    parser.add_argument("runs", nargs="*", metavar="|".join(RUNS),
                        help="the runs to profile (all when none is named)")
    args = parser.parse_args()
    for run in args.runs:
        if run not in RUNS:
            parser.error("no run named %s" % run)
    runs = args.runs or list(RUNS)
    targets = sorted({t for r in runs for t in RUNS[r][0]})
    map_file = build(args.build_dir, targets)
    program = os.path.realpath(os.path.join(args.build_dir, "quorlin-example"))
    sections = code_sections(map_file)
    with tempfile.TemporaryDirectory() as work:
        for run in runs:
            _, profile, write, fewest = RUNS[run]
            patterns = sections_run(sections, profile(args.build_dir, program, work))
            if len(patterns) < fewest:
                sys.exit("code_layout: only %d sections seen in the %s run; did it start?"
                         % (len(patterns), run))
            write(patterns)


if __name__ == "__main__":
    main()
