"""The desktop a screen reader runs in, made by a test for itself: Xvfb with
openbox, and a private session bus that activates the desktop's
accessibility launcher (at-spi2-core), which starts the accessibility bus and
the registry. Every process started here is ended by stop_all()."""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wm_ready import manages_windows  # noqa: E402

SKIP = 77
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

children = []


def missing(what):
    """A part the test needs is not installed: skipped on a developer's
    machine, a failure in CI, where scripts/setup should have put it."""
    if os.environ.get("CI") == "true":
        print(f"FAILED: {what} is not installed (scripts/setup test installs it)")
        sys.exit(1)
    print(f"skipped: {what} is not installed")
    sys.exit(SKIP)


def require(tools=(), paths=()):
    for tool in tools:
        if not shutil.which(tool):
            missing(tool)
    for path in paths:
        if not os.path.exists(path):
            missing(path)


def spawn(args, **kw):
    p = subprocess.Popen(args, **kw)
    children.append(p)
    return p


def stop(p, grace=0.0):
    """Ends one process: TERM first when given a grace period, KILL after."""
    if p.poll() is None and grace > 0:
        p.terminate()
        try:
            p.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            pass
    if p.poll() is None:
        p.kill()
    p.wait()


def stop_all():
    for p in reversed(children):
        stop(p)


def reachable(display):
    return subprocess.run(["xwininfo", "-root", "-display", display], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def start_x(env=None):
    """Xvfb and openbox on a free display; returns the display's name."""
    env = dict(os.environ if env is None else env)
    # Under a loaded machine a server now and then names a display it does
    # not serve; another one is then asked for.
    for _ in range(3):
        r, w = os.pipe()
        # -noreset: else the server resets each time its last client leaves,
        # and cuts whoever is still connecting then (openbox, or the
        # application, on a loaded machine) while the checks below come and go.
        server = spawn(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten",
                        "tcp", "-noreset"], pass_fds=(w,), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=env)
        os.close(w)
        number = os.read(r, 32).decode().strip()
        os.close(r)
        display = ":" + number
        if number and reachable(display):
            env["DISPLAY"] = display
            spawn(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            # A frame mapped before the window manager manages windows is
            # never framed by it; wait for the manager's mark on the root.
            for _ in range(200):
                marked = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                        capture_output=True, text=True).stdout
                if "window id" in marked:
                    break
                time.sleep(0.05)
            else:
                print("FAILED: openbox never took the screen")
                stop_all()
                sys.exit(1)
            if not manages_windows(display):
                print("FAILED: openbox never framed a window")
                stop_all()
                sys.exit(1)
            return display
        server.kill()
    print("FAILED: no X server could be started")
    stop_all()
    sys.exit(1)


def start_session_bus(display, env=None):
    """A session bus of the test's own; returns its address. The bus
    activates at-spi-bus-launcher for org.a11y.Bus, and that one starts the
    accessibility bus and the registry."""
    env = dict(os.environ if env is None else env, DISPLAY=display)
    daemon = spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    return daemon.stdout.readline().decode().strip()
