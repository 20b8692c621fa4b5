#!/usr/bin/python3
"""A session bus whose org.a11y.Bus never answers costs the start-up nothing:
the window is on the screen and closes normally while the desktop's status
call is still unanswered, and the bridge asks for nothing more.

Usage: hung_bus_test.py APPLICATION HUNG_A11Y_BUS"""

import os
import select
import subprocess
import sys
import time

from desktop_session import require, spawn, start_session_bus, start_x, stop_all

APP, HUNG = sys.argv[1], sys.argv[2]
# The bridge gives up on the status call after this long; a window that came
# later could have waited for it.
BRIDGE_TIMEOUT_S = 3.0

require(("dbus-daemon", "Xvfb", "openbox", "xdotool", "xwininfo", "xprop"))


def read_line(pipe, seconds):
    """A line, or "" when none comes in time: a test that waits for ever
    says nothing."""
    ready, _, _ = select.select([pipe], [], [], seconds)
    return pipe.readline() if ready else ""


status = 1
try:
    env = dict(os.environ)
    env.pop("AT_SPI_BUS_ADDRESS", None)
    env["DISPLAY"] = start_x(env)
    env["DBUS_SESSION_BUS_ADDRESS"] = start_session_bus(env["DISPLAY"], env)
    hung = spawn([HUNG], env=env, stdout=subprocess.PIPE, text=True)
    assert hung.stdout.readline().strip() == "owned", "the fake launcher owns org.a11y.Bus"

    app = spawn([APP], env=dict(env, QUORLIN_BACKEND="x11"))
    window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                             "^Quorlin Example$"], env=env, capture_output=True, text=True,
                            timeout=20).stdout.split()
    shown_at = time.monotonic()
    failures = []
    if not window:
        failures.append("the frame never showed")
    # The first call the bridge makes is the status; it is in the launcher's
    # hands, unanswered.
    first = read_line(hung.stdout, 10).split()
    if len(first) != 3 or first[1] != "org.freedesktop.DBus.Properties.GetAll":
        failures.append(f"the bridge asked for the status first, not {first}")
    else:
        called_at = int(first[2]) / 1e6
        if shown_at - called_at >= BRIDGE_TIMEOUT_S:
            failures.append(f"the frame showed {shown_at - called_at:.2f} s after the call")
        print(f"frame on the screen {1000 * (shown_at - called_at):.0f} ms after the status call")
    if window:
        subprocess.run(["xdotool", "windowclose", window[0]], env=env)
    try:
        status = app.wait(timeout=10)
        if status != 0:
            failures.append(f"exit status {status}, not 0")
    except subprocess.TimeoutExpired:
        failures.append("the application did not end after its window closed")
    # Nothing further: without a status the bridge stays off.
    hung.kill()
    rest = hung.stdout.read().split("\n")
    later = [line for line in rest if line.startswith("call")]
    if later:
        failures.append(f"the bridge asked more of a launcher that never answered: {later}")
    for f in failures:
        print("FAILED:", f)
    if not failures:
        print("hung accessibility launcher: the start-up did not wait for it")
    status = 1 if failures else 0
finally:
    stop_all()
sys.exit(status)
