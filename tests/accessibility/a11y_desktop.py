"""A desktop for the accessibility tests: Xvfb with openbox, a private session
bus that activates the real at-spi-bus-launcher (the accessibility bus and the
registry), and raw D-Bus calls on the accessibility bus through Gio."""

import os
import select
import shutil
import subprocess
import sys
import time

SKIP = 77
LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


def skip(why):
    # On CI every part is installed by scripts/setup: a missing one is a fault.
    if os.environ.get("CI") == "true":
        print(f"FAILED: {why} (CI installs every tool a test needs)")
        sys.exit(1)
    print(f"skipped: {why}")
    sys.exit(SKIP)


def require(*tools):
    for tool in tools:
        if not shutil.which(tool):
            skip(f"{tool} is not installed")
    if not os.path.exists(LAUNCHER):
        skip("at-spi2-core is not installed")


try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Gio, GLib  # noqa: F401
except (ImportError, ValueError):
    skip("python3-gi (with gir1.2-atspi-2.0) is not installed")


class Desktop:
    def __init__(self):
        self.children = []
        self.failures = []
        self.display = None
        self.address = None
        self.session = None

    # --- processes ------------------------------------------------------

    def spawn(self, args, **kw):
        p = subprocess.Popen(args, **kw)
        self.children.append(p)
        return p

    def stop_all(self):
        for p in reversed(self.children):
            if p.poll() is None:
                p.kill()
                p.wait()

    def start(self):
        self.display = self._start_x()
        os.environ["DISPLAY"] = self.display
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        daemon = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.address = daemon.stdout.readline().decode().strip()
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.address
        self.session = self.connect(self.address)

    def _reachable(self, display):
        return subprocess.run(["xwininfo", "-root", "-display", display],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0

    def _start_x(self):
        # Under a loaded machine a server now and then names a display it
        # does not serve; another one is then asked for.
        for _ in range(3):
            r, w = os.pipe()
            server = self.spawn(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24",
                                 "-nolisten", "tcp"], pass_fds=(w,), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
            os.close(w)
            number = os.read(r, 32).decode().strip()
            os.close(r)
            display = ":" + number
            if number and self._reachable(display):
                env = dict(os.environ, DISPLAY=display)
                self.spawn(["openbox"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
                # A frame mapped before the window manager manages windows is
                # never framed by it; wait for the manager's mark on the root.
                for _ in range(200):
                    marked = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                            env=env, capture_output=True, text=True).stdout
                    if "window id" in marked:
                        break
                    time.sleep(0.05)
                return display
            server.kill()
        print("FAILED: no X server could be started")
        self.stop_all()
        sys.exit(1)

    # --- buses ----------------------------------------------------------

    @staticmethod
    def connect(address):
        return Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

    def set_status(self, name, on):
        self.session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                               "Set", GLib.Variant("(ssv)", ("org.a11y.Status", name,
                                                             GLib.Variant("b", on))),
                               None, Gio.DBusCallFlags.NONE, 5000, None)

    def screen_reader_on(self):
        # What Orca does when it starts; the launcher turns IsEnabled on too.
        self.set_status("ScreenReaderEnabled", True)

    def a11y_address(self):
        return self.session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                      "GetAddress", None, GLib.VariantType("(s)"),
                                      Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]

    def a11y_bus(self):
        return self.connect(self.a11y_address())

    # --- checks ---------------------------------------------------------

    def check(self, condition, what):
        if not condition:
            self.failures.append(what)
            print("FAILED:", what)
        return condition

    def wait_for(self, what, predicate, timeout=10.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                value = predicate()
            except GLib.Error:
                value = None
            if value:
                return value
            time.sleep(0.02)
        self.check(False, "timed out waiting for " + what)
        return None

    def finish(self, passed_message):
        self.stop_all()
        print(f"{len(self.failures)} failure(s)" if self.failures else passed_message)
        sys.exit(1 if self.failures else 0)


class Lines:
    """A child's output line by line with a time limit; its own buffer, so a
    line read ahead is never hidden from select()."""

    def __init__(self, pipe):
        self.fd = pipe.fileno()
        self.buffer = b""

    def read(self, seconds):
        """A line, or "" when none comes in time."""
        end = time.monotonic() + seconds
        while b"\n" not in self.buffer:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                return ""
            chunk = os.read(self.fd, 4096)
            if not chunk:
                return ""
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode(errors="replace").strip()

    def until_quiet(self, seconds=0.5):
        out = []
        while True:
            line = self.read(seconds)
            if not line:
                return out
            out.append(line)


def call(bus, name, path, interface, member, args=None, timeout_ms=5000):
    """The reply's value, or the remote error's name as a string prefixed
    with '!'."""
    try:
        return bus.call_sync(name, path, interface, member, args, None, Gio.DBusCallFlags.NONE,
                             timeout_ms, None)
    except GLib.Error as err:
        remote = Gio.DBusError.get_remote_error(err)
        return "!" + (remote or err.message)


def find_application(bus, app_name):
    """The bus name of the application called app_name on the registry."""
    reply = call(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                 "org.a11y.atspi.Accessible", "GetChildren")
    if isinstance(reply, str):
        return None
    for name, path in reply.unpack()[0]:
        n = call(bus, name, path, "org.freedesktop.DBus.Properties", "Get",
                 GLib.Variant("(ss)", ("org.a11y.atspi.Accessible", "Name")))
        if not isinstance(n, str) and n.unpack()[0] == app_name:
            return name
    return None
