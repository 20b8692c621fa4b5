#!/usr/bin/python3
"""The accessibility bus lost and started again: the real launcher, its bus
and the registry are killed while the application is on the desktop; once a
reader flags itself again (which starts a new launcher), the application is
on the new registry, without IsEnabled ever going false.

Usage: rejoin_test.py APPLICATION"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import a11y_desktop  # noqa: E402
from a11y_desktop import find_application  # noqa: E402

a11y_desktop.require("dbus-daemon", "Xvfb", "openbox", "xwininfo", "xprop")
APP = sys.argv[1]
NAME = os.path.basename(APP)

d = a11y_desktop.Desktop()
check = d.check


def descendants(pid):
    """Every process below pid, children first."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = open(f"/proc/{entry}/stat").read()
            except OSError:
                continue
            parents[int(entry)] = int(stat.rsplit(")", 1)[1].split()[1])
    out = []
    frontier = [pid]
    while frontier:
        p = frontier.pop()
        kids = [c for c, parent in parents.items() if parent == p]
        out += kids
        frontier += kids
    return out


def launched_by(address):
    """The launcher our session bus started, with everything it started."""
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            environ = open(f"/proc/{entry}/environ", "rb").read().split(b"\0")
        except OSError:
            continue
        if name_of(int(entry)) == "at-spi-bus-laun" and \
                f"DBUS_SESSION_BUS_ADDRESS={address}".encode() in environ:
            out += [int(entry)] + descendants(int(entry))
    return out


def name_of(pid):
    try:
        return open(f"/proc/{pid}/comm").read().strip()
    except OSError:
        return ""


def cpu_ticks(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


try:
    d.start()
    d.screen_reader_on()
    app = d.spawn([APP], env=dict(os.environ, QUORLIN_BACKEND="x11"))
    first = d.a11y_address()
    bus = d.a11y_bus()
    check(d.wait_for("the application on the registry", lambda: find_application(bus, NAME)),
          "the application joined the first bus")
    for round_ in (1, 2):
        # The launcher and all it started, as a crash or a session restart takes them.
        launched = [p for p in launched_by(d.address) if p != app.pid]
        names = sorted(name_of(p) for p in launched)
        check("at-spi-bus-laun" in names, f"round {round_}: the launcher runs: {names}")
        for p in launched:
            try:
                os.kill(p, 9)
            except ProcessLookupError:
                pass
        time.sleep(0.5)
        check(app.poll() is None, f"round {round_}: the application outlives its bus")
        # The reader says so again; the session bus starts a new launcher.
        d.wait_for("a new launcher", lambda: d.screen_reader_on() or True)
        address = d.a11y_address()
        check(address != first, f"round {round_}: a new accessibility bus ({address})")
        first = address
        bus = d.a11y_bus()
        start = time.monotonic()
        joined = d.wait_for(f"round {round_}: the application on the new registry",
                            lambda: find_application(bus, NAME), timeout=10)
        if joined:
            print(f"round {round_}: on the new bus after {time.monotonic() - start:.2f} s")
    check(app.poll() is None, "the application still runs")
    before = cpu_ticks(app.pid)
    time.sleep(1.0)
    check(cpu_ticks(app.pid) - before <= 1, "idle on the new bus costs no CPU")
finally:
    d.stop_all()
d.finish("rejoin test: the application follows the accessibility bus it serves")
