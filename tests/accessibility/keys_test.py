#!/usr/bin/python3
"""Keys pass the registry before the application acts on them, as toolkits
hand them: a reader's listener (registered with pyatspi, as Orca does) sees
each press and release typed with xdotool; a consuming listener keeps them
from the application; a registry that never answers costs the bound once and
no key is lost or reordered.

Usage: keys_test.py APPLICATION HUNG_REGISTRY"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import a11y_desktop  # noqa: E402
from a11y_desktop import Lines, find_application  # noqa: E402

a11y_desktop.require("dbus-daemon", "Xvfb", "openbox", "xdotool", "xwininfo", "xprop")
try:
    import pyatspi  # noqa: F401
except ImportError:
    a11y_desktop.skip("python3-pyatspi is not installed")

APP, HUNG = sys.argv[1], sys.argv[2]
LISTENER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "key_listener.py")
# The bridge's bound on a key's wait for the registry.
BOUND_S = 0.15

d = a11y_desktop.Desktop()
check = d.check


def window(name, timeout=5.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"],
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        time.sleep(0.02)
    return None


def listener(mode):
    p = d.spawn(["/usr/bin/python3", LISTENER, mode], stdout=subprocess.PIPE)
    p.lines = Lines(p.stdout)
    check(p.lines.read(10) == "registered", f"the {mode} listener registered")
    # The registry tells the application by a signal; give it its turn.
    time.sleep(0.5)
    return p


def in_order(seen, expected):
    it = iter(seen)
    return all(any(s.startswith(e) for s in it) for e in expected)


def typed_as_keyed(seen):
    """Each key pressed in the order typed, and released after its press."""
    presses = [s.split()[1] for s in seen if s.startswith("press")]
    released = all(in_order(seen, [f"press {k}", f"release {k}"]) for k in ("Alt_L", "f", "n"))
    return in_order(presses, ["Alt_L", "f", "n"]) and released


def type_alt_f_n():
    subprocess.run(["xdotool", "key", "--delay", "60", "alt+f", "n"], check=True)



try:
    d.start()
    d.screen_reader_on()
    app_process = d.spawn([APP], env=dict(os.environ, QUORLIN_BACKEND="x11"))
    bus = d.a11y_bus()
    d.wait_for("the application on the registry",
               lambda: find_application(bus, os.path.basename(APP)))
    frame = window("Quorlin Example", 10)
    if check(frame is not None, "the frame shows"):
        subprocess.run(["xdotool", "windowactivate", "--sync", frame])

        # A listener that lets keys go: it sees each, and so does the application.
        passing = listener("pass")
        type_alt_f_n()
        box = window("menu demo")
        check(box is not None, "Alt+F, N past a listener that lets them go opens the box")
        seen = passing.lines.until_quiet()
        check(typed_as_keyed(seen), f"the listener saw each press and release in order: {seen}")
        f_codes = {line.split()[2] for line in seen if line.split()[1] == "f"}
        f_syms = {line.split()[3] for line in seen if line.split()[1] == "f"}
        check(len(f_codes) == 1 and f_codes != {"0"}, f"f's key code, the same both ways: {f_codes}")
        check(f_syms == {str(0x66)}, f"f's keysym {f_syms}")
        alt_f = [line for line in seen if line.startswith("press f")]
        check(alt_f and alt_f[0].split()[4] == "8", f"f came with Alt's modifier bit: {alt_f}")
        if box:
            subprocess.run(["xdotool", "key", "Return"], check=True)
            d.wait_for("the box to close", lambda: window("menu demo", 0.1) is None)
        passing.kill()
        passing.wait()

        # A listener that consumes keys: the application sees none of them.
        consuming = listener("consume")
        type_alt_f_n()
        time.sleep(1.0)
        check(window("menu demo", 0.1) is None, "keys a listener consumed never reach the application")
        seen = consuming.lines.until_quiet()
        check(typed_as_keyed(seen), f"the consuming listener saw the keys: {seen}")
        consuming.kill()
        consuming.wait()
        time.sleep(0.5)

        # With nobody listening, keys go straight on again.
        type_alt_f_n()
        box = window("menu demo")
        check(box is not None, "with the listener gone the keys reach the application")
        if box:
            subprocess.run(["xdotool", "key", "Return"], check=True)
            d.wait_for("the box to close", lambda: window("menu demo", 0.1) is None)
        subprocess.run(["xdotool", "windowclose", frame])
        try:
            check(app_process.wait(timeout=10) == 0, "the run ends with status 0")
        except subprocess.TimeoutExpired:
            check(False, "the application did not end after its window closed")

    # A registry that never answers, on a private accessibility bus.
    daemon = d.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    private = daemon.stdout.readline().decode().strip()
    hung = d.spawn([HUNG, private], stdout=subprocess.PIPE)
    hung_lines = Lines(hung.stdout)
    check(hung_lines.read(10) == "owned", "the stand-in registry owns its name")
    env = {k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
    runtime = tempfile.mkdtemp()
    env.update(AT_SPI_BUS_ADDRESS=private, XDG_RUNTIME_DIR=runtime, QUORLIN_BACKEND="x11")
    app_process = d.spawn([APP], env=env)
    frame = window("Quorlin Example", 10)
    check(hung_lines.read(10) == "listeners", "the bridge asked for the key listeners")
    if check(frame is not None, "the frame shows on the private bus"):
        subprocess.run(["xdotool", "windowactivate", "--sync", frame])
        time.sleep(0.3)
        start = time.monotonic()
        type_alt_f_n()
        box = window("menu demo")
        took = time.monotonic() - start
        check(box is not None, "every key reached the application, in order, past a hung registry")
        asked = [line for line in hung_lines.until_quiet(0.3) if line.startswith("key")]
        check(len(asked) == 1, f"the registry was asked once, then keys went straight on: {asked}")
        # xdotool's own pauses are 5 of 60 ms; the rest is the bound, once.
        print(f"alt+f, n past a hung registry: the box after {1000 * took:.0f} ms "
              f"(bound {1000 * BOUND_S:.0f} ms)")
        check(took < 0.3 + BOUND_S + 1.0, f"the keys took {took:.2f} s")
        if box:
            subprocess.run(["xdotool", "key", "Return"], check=True)
            check(d.wait_for("the box to close", lambda: window("menu demo", 0.1) is None, 3),
                  "later keys go straight on")
        subprocess.run(["xdotool", "windowclose", frame])
        try:
            check(app_process.wait(timeout=10) == 0, "the run on the hung registry ends with 0")
        except subprocess.TimeoutExpired:
            check(False, "the application did not end after its window closed")
    os.rmdir(runtime)
finally:
    d.stop_all()
d.finish("keys test: the registry sees every key first, and a hung one costs the bound once")
