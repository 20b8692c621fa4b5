#!/usr/bin/python3
"""The real application on Xvfb and openbox, with the desktop's services on a
private session bus: Debian's xdg-desktop-portal and xdg-desktop-portal-gtk
(GSettings on a keyfile), and stand-ins where Debian has none (contrast and
accent, a settings portal of version 2, one that never answers, the GNOME
session manager). Pixels of the frame, the File menu and the box are read
back from the screen.

Usage: desktop_session_test.py APPLICATION STAND_INS CASE [XSMP_MANAGER]"""

import collections
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wm_ready import manages_windows  # noqa: E402

SKIP = 77
APP, STAND_INS, CASE = sys.argv[1], sys.argv[2], sys.argv[3]
XSMP_MANAGER = sys.argv[4] if len(sys.argv) > 4 else None

# The colours of the schemes, as the window system's palettes give them.
LIGHT = {"face": (0xF0, 0xF0, 0xF0), "window": (0xFF, 0xFF, 0xFF), "highlight": (0x00, 0x66, 0xCC)}
DARK = {"face": (0x2B, 0x2B, 0x2B), "window": (0x1E, 0x1E, 0x1E)}
HC_DARK = {"face": (0, 0, 0), "text": (0xFF, 0xFF, 0xFF), "highlight": (0x1A, 0xEB, 0xFF)}
HC_LIGHT = {"face": (0xFF, 0xFF, 0xFF), "text": (0, 0, 0), "highlight": (0x37, 0x00, 0x6E)}
GOLD = (0xFF, 0xD7, 0x00)

TOOLS = ["Xvfb", "openbox", "dbus-daemon", "xdotool", "import", "xprop", "xwininfo", "gdbus"]
if CASE.startswith("portal") or CASE.startswith("logoff-portal") or CASE.startswith("wayland"):
    TOOLS += ["/usr/libexec/xdg-desktop-portal", "/usr/libexec/xdg-desktop-portal-gtk"]
if CASE == "xsettings-dark":
    TOOLS += ["xsettingsd"]
if CASE.startswith("wayland"):
    TOOLS += ["sway", "swaymsg", "grim", "wtype"]
for tool in TOOLS:
    if not shutil.which(tool):
        print(f"skipped: {tool} is not installed")
        # A missing tool in CI is a setup fault, not a pass.
        sys.exit(1 if os.environ.get("CI") == "true" else SKIP)

children = []
failures = []
tmp = tempfile.mkdtemp(prefix="quorlin-desktop-")


def spawn(args, **kw):
    kw.setdefault("stdout", subprocess.DEVNULL)
    kw.setdefault("stderr", subprocess.DEVNULL)
    p = subprocess.Popen(args, **kw)
    children.append(p)
    return p


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what, flush=True)
    return condition


def wait_for(predicate, timeout=10.0, step=0.05):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


class StandIn:
    """One of stand_ins.py: lines out, commands in."""

    def __init__(self, mode, env):
        self.p = spawn(["/usr/bin/python3", STAND_INS, mode], env=env, stdin=subprocess.PIPE,
                       stdout=subprocess.PIPE, text=True)
        self.lines = []
        self.pending = b""
        line = self.next_line(10)
        if line != "ready":
            raise RuntimeError(f"stand-in {mode} did not start: {line!r}")

    def next_line(self, seconds):
        # Read from the descriptor, not the file object: lines the file object
        # had buffered would be invisible to select.
        fd = self.p.stdout.fileno()
        end = time.monotonic() + seconds
        while b"\n" not in self.pending:
            left = end - time.monotonic()
            ready, _, _ = select.select([fd], [], [], max(0.0, left))
            if not ready:
                return None
            chunk = os.read(fd, 4096)
            if not chunk:
                return None
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        line = line.decode().strip()
        self.lines.append(line)
        return line

    def expect(self, prefix, seconds=5.0):
        """The first line from now that starts with prefix, or None."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            line = self.next_line(max(0.0, end - time.monotonic()))
            if line is None:
                return None
            if line.startswith(prefix):
                return line
        return None

    def send(self, command):
        self.p.stdin.write(command + "\n")
        self.p.stdin.flush()


def start_x(env):
    r, w = os.pipe()
    spawn(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
           "-noreset"],
          pass_fds=(w,), stderr=open(os.path.join(tmp, "xvfb.log"), "w"))
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(r, 32)
        if not chunk:
            raise RuntimeError("Xvfb named no display")
        number += chunk
    os.close(r)
    env["DISPLAY"] = ":" + number.decode().strip()
    spawn(["openbox", "--sm-disable"], env=env)
    wait_for(lambda: "window id" in subprocess.run(
        ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True,
        text=True).stdout)
    if not manages_windows(env["DISPLAY"]):
        raise RuntimeError("openbox never framed a window")


def start_bus(env):
    # No service directories: nothing is started for the application but
    # what the test starts itself.
    config = os.path.join(tmp, "bus.conf")
    with open(config, "w") as f:
        f.write(f"""<busconfig><type>session</type><listen>unix:dir={tmp}</listen>
<auth>EXTERNAL</auth><policy context="default"><allow send_destination="*" eavesdrop="true"/>
<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>""")
    daemon = spawn(["dbus-daemon", "--config-file", config, "--nofork", "--print-address=1"],
                   stdout=subprocess.PIPE)
    env["DBUS_SESSION_BUS_ADDRESS"] = daemon.stdout.readline().decode().strip()


def name_owned(env, name):
    out = subprocess.run(["gdbus", "call", "--session", "-d", "org.freedesktop.DBus", "-o",
                          "/org/freedesktop/DBus", "-m", "org.freedesktop.DBus.NameHasOwner", name],
                         env=env, capture_output=True, text=True).stdout
    return "true" in out


def write_scheme(env, scheme):
    settings = os.path.join(env["XDG_CONFIG_HOME"], "glib-2.0", "settings")
    os.makedirs(settings, exist_ok=True)
    with open(os.path.join(settings, "keyfile.new"), "w") as f:
        f.write(f"[org/gnome/desktop/interface]\ncolor-scheme='{scheme}'\n")
    os.rename(os.path.join(settings, "keyfile.new"), os.path.join(settings, "keyfile"))


def start_portal(env):
    """Debian's portal with its GTK back end, and the stand-in for the keys
    that back end lacks beside it."""
    portals = os.path.join(tmp, "portals")
    os.makedirs(portals)
    shutil.copy("/usr/share/xdg-desktop-portal/portals/gtk.portal", portals)
    with open(os.path.join(portals, "quorlintest.portal"), "w") as f:
        f.write("[portal]\nDBusName=org.freedesktop.impl.portal.desktop.quorlintest\n"
                "Interfaces=org.freedesktop.impl.portal.Settings;\nUseIn=gnome\n")
    env["XDG_DESKTOP_PORTAL_DIR"] = portals
    backend = StandIn("settings-backend", env)
    spawn(["/usr/libexec/xdg-desktop-portal-gtk", "--replace"], env=env)
    check(wait_for(lambda: name_owned(env, "org.freedesktop.impl.portal.desktop.gtk")),
          "xdg-desktop-portal-gtk took its name")
    spawn(["/usr/libexec/xdg-desktop-portal", "--replace"], env=env)
    check(wait_for(lambda: name_owned(env, "org.freedesktop.portal.Desktop")),
          "xdg-desktop-portal took its name")
    return backend


def desktop_env():
    env = dict(os.environ)
    for v in ("AT_SPI_BUS_ADDRESS", "SESSION_MANAGER", "WAYLAND_DISPLAY", "DESKTOP_AUTOSTART_ID"):
        env.pop(v, None)
    env.update(XDG_CONFIG_HOME=os.path.join(tmp, "config"),
               XDG_RUNTIME_DIR=os.path.join(tmp, "runtime"), XDG_CURRENT_DESKTOP="GNOME",
               GSETTINGS_BACKEND="keyfile", QUORLIN_BACKEND="x11")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    write_scheme(env, "default")
    return env


class App:
    def __init__(self, env):
        self.started = time.monotonic()
        self.p = spawn([APP], env=env, stderr=subprocess.PIPE)
        self.env = env
        # Looked for every few milliseconds: xdotool's own --sync looks only
        # twice a second, too coarse to time a start-up by.
        def find():
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                  "^Quorlin Example$"], env=env, capture_output=True,
                                 text=True).stdout.split()
            return out[0] if out else None
        self.window = wait_for(find, 30, 0.005)
        self.shown = time.monotonic()
        if not self.window:
            status = self.p.poll()
            if status is None:
                self.p.kill()
            said = self.p.stderr.read().decode(errors="replace")[-600:]
            raise RuntimeError(f"the frame never showed (status {status}): {said}")
        self.x, self.y, self.w, self.h = geometry(env, self.window)

    def key(self, *keys):
        subprocess.run(["xdotool", "key", "--delay", "80", *keys], env=self.env, check=True)

    def wait_exit(self, seconds):
        try:
            return self.p.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None

    # Regions: the bar's right part (face, nothing drawn on it), the client's
    # lower left, inside the File drop-down, all in screen coordinates.
    def bar(self):
        return most_common(self.env, self.x + self.w - 120, self.y + 4, 100, 8)

    def client(self):
        # A corner the box, centred over the frame, leaves alone.
        return most_common(self.env, self.x + 20, self.y + self.h - 80, 40, 40)

    def drop_down(self):
        return most_common(self.env, self.x + 6, self.y + 34, 40, 30)


def geometry(env, window):
    # xwininfo's absolute corner: xdotool's is off by the frame under openbox.
    out = subprocess.run(["xwininfo", "-id", window], env=env, capture_output=True,
                         text=True).stdout
    g = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        g[key] = value.strip()
    return (int(g["Absolute upper-left X"]), int(g["Absolute upper-left Y"]), int(g["Width"]),
            int(g["Height"]))


def pixels(env, x, y, w, h):
    raw = subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "-depth",
                          "8", "rgb:-"], env=env, capture_output=True).stdout
    return [tuple(raw[i:i + 3]) for i in range(0, len(raw) - 2, 3)]


def most_common(env, x, y, w, h):
    counts = collections.Counter(pixels(env, x, y, w, h))
    return counts.most_common(1)[0][0] if counts else None


def has_colour(env, x, y, w, h, colour):
    return colour in set(pixels(env, x, y, w, h))


def hexed(c):
    return "#%02X%02X%02X" % c if c else "nothing"


def expect_colour(read, colour, what, timeout=10.0):
    seen = wait_for(lambda: (lambda c: c if c == colour else None)(read()), timeout)
    return check(seen == colour, f"{what}: {hexed(colour)} expected, {hexed(read())} shown")


def box_window(app):
    def find():
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^menu demo$"],
                             env=app.env, capture_output=True, text=True).stdout.split()
        return out[0] if out else None
    window = wait_for(find, 10)
    return geometry(app.env, window) if window else None


def box_face(app, g):
    x, y, w, h = g
    return most_common(app.env, x + 4, y + 4, w - 8, h // 3)


# --- appearance ---------------------------------------------------------------


def portal_dark_at_start():
    env = desktop_env()
    start_x(env)
    start_bus(env)
    start_portal(env)
    write_scheme(env, "prefer-dark")
    app = App(env)
    expect_colour(app.bar, DARK["face"], "the bar, dark at start")
    expect_colour(app.client, DARK["window"], "the client area, dark at start")
    app.key("alt+f")
    expect_colour(app.drop_down, DARK["face"], "the File menu, dark")
    app.key("Escape", "Escape", "alt+F4")
    check(app.wait_exit(10) == 0, "the run ended with 0")


def portal_live(open_what):
    env = desktop_env()
    start_x(env)
    start_bus(env)
    start_portal(env)
    app = App(env)
    expect_colour(app.bar, LIGHT["face"], "the bar, light at start")
    if open_what == "menu":
        app.key("alt+f")
        read, name = app.drop_down, "the open File menu"
    else:
        app.key("alt+f", "n")
        g = box_window(app)
        if not check(g is not None, "the box showed"):
            return
        read, name = (lambda: box_face(app, g)), "the open box"
    expect_colour(read, LIGHT["face"], f"{name}, light")
    write_scheme(env, "prefer-dark")
    expect_colour(read, DARK["face"], f"{name}, switched to dark")
    expect_colour(app.bar, DARK["face"], "the bar behind it, dark")
    write_scheme(env, "prefer-light")
    expect_colour(read, LIGHT["face"], f"{name}, back to light")
    expect_colour(app.client, LIGHT["window"], "the client area, light again")
    if open_what == "menu":
        app.key("Escape", "Escape")
    else:
        app.key("Return")
    app.key("alt+F4")
    check(app.wait_exit(10) == 0, "the run ended with 0")


def portal_high_contrast():
    env = desktop_env()
    start_x(env)
    start_bus(env)
    backend = start_portal(env)
    write_scheme(env, "prefer-dark")
    app = App(env)
    expect_colour(app.bar, DARK["face"], "the bar, dark")
    backend.send("set contrast uint32 1")
    expect_colour(app.bar, HC_DARK["face"], "the bar, high contrast dark")
    check(has_colour(env, app.x, app.y, 80, 20, HC_DARK["text"]), "white text on the dark bar")
    app.key("F10")
    check(wait_for(lambda: has_colour(env, app.x, app.y, 80, 24, HC_DARK["highlight"])),
          "the bar's title in the high contrast highlight")
    app.key("Escape")
    write_scheme(env, "prefer-light")
    expect_colour(app.bar, HC_LIGHT["face"], "the bar, high contrast light")
    check(has_colour(env, app.x, app.y, 80, 20, HC_LIGHT["text"]), "black text on the light bar")
    backend.send("set contrast uint32 0")
    expect_colour(app.bar, LIGHT["face"], "the bar, normal contrast again")
    app.key("alt+F4")
    check(app.wait_exit(10) == 0, "the run ended with 0")


def portal_accent():
    env = desktop_env()
    start_x(env)
    start_bus(env)
    backend = start_portal(env)
    app = App(env)
    expect_colour(app.bar, LIGHT["face"], "the bar, light")
    backend.send("set accent-color (1.0, 0.843, 0.0)")
    app.key("alt+f")
    check(wait_for(lambda: has_colour(env, app.x, app.y, 80, 24, GOLD)),
          "the open title in the accent colour")
    app.key("Down")
    check(wait_for(lambda: has_colour(env, app.x, app.y + 24, 120, 80, GOLD)),
          "the File menu's item in the accent colour")
    check(not has_colour(env, app.x, app.y, 200, 120, LIGHT["highlight"]),
          "no highlight left in the scheme's own blue")
    backend.send("set accent-color (-1.0, -1.0, -1.0)")
    check(wait_for(lambda: has_colour(env, app.x, app.y + 24, 120, 80, LIGHT["highlight"])),
          "no accent: the scheme's own highlight")
    app.key("Escape", "Escape", "alt+F4")
    check(app.wait_exit(10) == 0, "the run ended with 0")


def read_one_portal():
    """A portal of version 2: ReadOne, whose answer is one variant."""
    env = desktop_env()
    start_x(env)
    start_bus(env)
    portal = StandIn("settings-portal-2", env)
    portal.send("set color-scheme uint32 1")
    app = App(env)
    expect_colour(app.bar, DARK["face"], "the bar, dark from ReadOne")
    check(any(l.startswith("call ReadOne") for l in portal.lines) or
          portal.expect("call ReadOne", 2), "the keys were read with ReadOne")
    check(not any(l.startswith("call Read ") for l in portal.lines), "no Read where ReadOne was")
    portal.send("set color-scheme uint32 2")
    expect_colour(app.bar, LIGHT["face"], "the bar, light after SettingChanged")
    app.key("alt+F4")
    check(app.wait_exit(10) == 0, "the run ended with 0")


def xsettings_dark():
    """No portal: the X settings manager's theme decides."""
    env = desktop_env()
    start_x(env)
    start_bus(env)
    conf = os.path.join(tmp, "xsettingsd.conf")
    with open(conf, "w") as f:
        f.write('Net/ThemeName "Adwaita-dark"\n')
    xs = spawn(["xsettingsd", "-c", conf], env=env)
    wait_for(lambda: "window id" in subprocess.run(
        ["xprop", "-root", "_XSETTINGS_S0"], env=env, capture_output=True, text=True).stdout, 2)
    time.sleep(0.3)
    app = App(env)
    expect_colour(app.bar, DARK["face"], "the bar, dark from the theme's name")
    with open(conf, "w") as f:
        f.write('Net/ThemeName "Adwaita"\n')
    xs.send_signal(1)
    expect_colour(app.bar, LIGHT["face"], "the bar, light when the theme is")
    app.key("alt+F4")
    check(app.wait_exit(10) == 0, "the run ended with 0")


def hung_portal():
    """A portal that never answers: the frame is up as soon as where no portal
    is at all, runs after runs, and the reads come after the first paint."""
    env = desktop_env()
    start_x(env)
    start_bus(env)
    times = {"none": [], "hung": []}
    portal = None
    for _ in range(3):
        for kind in ("none", "hung"):
            if kind == "hung":
                portal = StandIn("hung-portal", env)
            app = App(env)
            times[kind].append(app.shown - app.started)
            if kind == "hung":
                check(portal.expect("call", 5) is not None, "the application asked the portal")
            app.key("alt+F4")
            check(app.wait_exit(10) == 0, f"the run beside {kind} portal ended with 0")
            if portal:
                portal.p.kill()
                portal.p.wait()
                portal = None
    median = {k: sorted(v)[len(v) // 2] for k, v in times.items()}
    print("frame shown after (median of 3, ms): no portal %.0f, hung portal %.0f" %
          (1000 * median["none"], 1000 * median["hung"]))
    # The start-up is some 100 ms here; a start that waited for the portal
    # would take its 25 s call timeout.
    check(median["hung"] - median["none"] < 0.25, "the hung portal cost the start-up time")


def start_sway():
    """sway headless, as the unprivileged user where the test is root (sway
    will not run as root); returns its socket's path and its IPC socket's."""
    import pwd
    runtime = os.path.join(tmp, "sway")
    os.makedirs(runtime, mode=0o700)
    uid, gid = os.getuid(), os.getgid()
    if uid == 0:
        nobody = pwd.getpwnam("nobody")
        uid, gid = nobody.pw_uid, nobody.pw_gid
        os.chown(runtime, uid, gid)
        os.chmod(tmp, 0o755)
    config = os.path.join(runtime, "config")
    with open(config, "w") as f:
        f.write("output HEADLESS-1 resolution 1024x768 position 0 0\n"
                'for_window [app_id=".*"] floating enable\nxwayland disable\n')
    env = {"PATH": os.environ["PATH"], "XDG_RUNTIME_DIR": runtime, "WLR_BACKENDS": "headless",
           "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1"}

    def drop():
        if os.getuid() == 0:
            os.setgroups([])
            os.setgid(gid)
            os.setuid(uid)
    spawn(["sway", "-c", config], env=env, preexec_fn=drop)

    def sockets():
        names = os.listdir(runtime)
        way = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
        ipc = [n for n in names if n.startswith("sway-ipc.")]
        return (os.path.join(runtime, way[0]), os.path.join(runtime, ipc[0])) if way and ipc \
            else None
    found = wait_for(sockets, 10)
    if not found:
        raise RuntimeError("sway made no sockets")
    return found


def screenshot(socket):
    """The output as rows of pixels, or None."""
    raw = subprocess.run(["grim", "-t", "ppm", "-"], env=dict(os.environ, WAYLAND_DISPLAY=socket),
                         capture_output=True, timeout=10).stdout
    # P6, width, height, maximum, then the pixels.
    fields = raw.split(maxsplit=4)
    if len(fields) < 5 or fields[0] != b"P6":
        return None
    return int(fields[1]), int(fields[2]), fields[4]


def screen_colours(shot, region=None):
    """The pixels of the output, or of a region of it, counted by colour."""
    if not shot:
        return collections.Counter()
    width, height, data = shot
    x, y, w, h = region or (0, 0, width, height)
    counts = collections.Counter()
    for row in range(max(0, y), min(height, y + h)):
        line = data[3 * (row * width + max(0, x)):3 * (row * width + min(width, x + w))]
        counts.update(line[i:i + 3] for i in range(0, len(line) - 2, 3))
    return counts


def sway_rect(ipc, name, focused=False):
    """Where sway shows the toplevel of that title, or None."""
    import json
    tree = subprocess.run(["swaymsg", "-s", ipc, "-t", "get_tree"], capture_output=True,
                          text=True).stdout
    try:
        nodes = [json.loads(tree)]
    except ValueError:
        return None
    while nodes:
        node = nodes.pop()
        if node.get("name") == name and node.get("pid") and (node["focused"] or not focused):
            # The client's own surface, without what sway draws round it.
            r, w = node["rect"], node["window_rect"]
            return r["x"] + w["x"], r["y"] + w["y"], w["width"], w["height"]
        nodes += node.get("nodes", []) + node.get("floating_nodes", [])
    return None


# Wayland: the scheme at start, what is open while it changes, the schemes it
# is switched to.
WAYLAND_CASES = {
    "wayland-dark-at-start": ("prefer-dark", "menu", []),
    "wayland-live": ("prefer-dark", None, ["prefer-light", "prefer-dark"]),
    "wayland-live-menu": ("default", "menu", ["prefer-dark", "prefer-light"]),
    "wayland-live-box": ("default", "box", ["prefer-dark", "prefer-light"]),
}


def wayland_appearance(case):
    """The same portal on Wayland: pixels of the frame, the File menu and the
    box read from sway's output in each scheme, inside the surfaces sway
    places (its title bars are its own)."""
    at_start, open_what, switches = WAYLAND_CASES[case]
    env = desktop_env()
    start_x(env)  # for the portal's GTK back end only
    start_bus(env)
    start_portal(env)
    write_scheme(env, at_start)
    socket, ipc = start_sway()
    app_env = dict(env, QUORLIN_BACKEND="wayland", WAYLAND_DISPLAY=socket)
    app_env.pop("DISPLAY")
    app = spawn([APP], env=app_env)
    face = {"prefer-dark": DARK["face"], "default": LIGHT["face"], "prefer-light": LIGHT["face"]}
    name = {"prefer-dark": "dark", "default": "light", "prefer-light": "light"}

    if not check(wait_for(lambda: sway_rect(ipc, "Quorlin Example", True), 20),
                 "the frame showed on sway, focused"):
        return

    def keys(*args):
        subprocess.run(["wtype", *args], env=dict(os.environ, WAYLAND_DISPLAY=socket),
                       check=True, timeout=10)

    # Each region is asked of sway afresh: a floating window is placed again
    # once its size is known. The bar alone is some 500 pixels wide and 20
    # high; a few pixels of the dark scheme's text are the light face's grey.
    def frame():
        return sway_rect(ipc, "Quorlin Example")
    regions = [("the frame", frame, 5000, 200)]

    def shows(scheme):
        colour, other = bytes(face[scheme]), bytes(LIGHT["face"] if scheme == "prefer-dark"
                                                    else DARK["face"])

        def right(c, least, most):
            return c[colour] > least and c[other] <= most
        shot = screenshot(socket)
        return all(right(screen_colours(shot, region()), least, most)
                   for _, region, least, most in regions)

    def report(scheme, when):
        ok = wait_for(lambda: shows(scheme), 5)
        if not ok:
            shot = screenshot(socket)
            for what, region, least, most in regions:
                top = screen_colours(shot, region()).most_common(2)
                print(f"  {what}: " + ", ".join(f"#{c.hex().upper()} x{n}" for c, n in top))
        check(ok, f"{', '.join(r[0] for r in regions)} {name[scheme]} {when} on Wayland")
    # Painted before any key: a key before the first paint may find no focus.
    report(at_start, "at start")
    if open_what == "menu":
        keys("-M", "alt", "f", "-m", "alt")

        # Left of Exit in the File drop-down: New under the bar is highlighted.
        def drop_down():
            fx, fy, _, _ = frame() or (0, 0, 0, 0)
            return fx + 4, fy + 50, 18, 14
        regions.append(("the open File menu", drop_down, 200, 0))
        # Under the sanitizer the first Alt+F from the virtual keyboard was
        # once seen not to open File, cause not yet known: it is asked once
        # more, after Escape clears a bar left in menu mode.
        if not wait_for(lambda: shows(at_start), 3):
            print("  File did not open at the first Alt+F; asked again")
            keys("-k", "Escape")
            keys("-M", "alt", "f", "-m", "alt")
    elif open_what == "box":
        keys("-M", "alt", "f", "-m", "alt", "n")
        if not check(wait_for(lambda: sway_rect(ipc, "menu demo"), 10), "the box showed on sway"):
            return

        # Above the text, inside the box's border.
        def box():
            bx, by, bw, _ = sway_rect(ipc, "menu demo") or (0, 0, 0, 0)
            return bx + 4, by + 4, bw - 8, 10
        regions.append(("the open box", box, 1000, 0))

    if open_what:
        report(at_start, "at start, open")
    for scheme in switches:
        write_scheme(env, scheme)
        report(scheme, "after the switch")
    app.terminate()
    try:
        app.wait(timeout=5)
    except subprocess.TimeoutExpired:
        check(False, "SIGTERM ended the run")


# --- the session's end --------------------------------------------------------


def logoff(through, open_what):
    env = desktop_env()
    start_x(env)
    start_bus(env)
    manager = StandIn("session-manager", env)
    if through == "portal":
        start_portal(env)
        check(manager.expect("registered org.freedesktop.portal", 5) is not None,
              "the portal's GTK back end registered with the session manager")
    app = App(env)
    if through == "gnome":
        check(manager.expect("registered quorlin-example", 5) is not None,
              "the application registered with the session manager")
    else:
        time.sleep(1.0)  # the monitor's CreateMonitor is answered in the wait
        check(not any(l.startswith("registered quorlin") for l in manager.lines),
              "beside the portal's monitor the application is no client of its own")
    if open_what == "menu":
        app.key("alt+f")
        expect_colour(app.drop_down, LIGHT["face"], "the File menu is open")
    elif open_what == "box":
        app.key("alt+f", "n")
        check(box_window(app) is not None, "the box showed")
    manager.send("query")
    who = "org.freedesktop.portal" if through == "portal" else "quorlin-example"
    response = manager.expect(f"response {who}", 3)
    if check(response is not None, "the query was answered"):
        words = response.split()
        check(words[2] == "yes", f"the query was answered yes: {response}")
        # The portal's back end answers by itself once its second is over.
        check(int(words[3]) < 900, f"the query was answered within a second: {words[3]} ms")
    check(app.p.poll() is None, "the query alone did not end the run")
    manager.send("end")
    status = app.wait_exit(5)
    print("the session manager saw:", "; ".join(manager.lines))
    check(status == 0, f"the end ended the run with 0, not {status}")
    if through == "gnome":
        line = manager.expect("response quorlin-example", 1) or next(
            (l for l in manager.lines[-3:] if l.startswith("response quorlin-example")), None)
        check(line is not None and line.split()[2] == "yes", "EndSession was answered yes")


class XsmpManager(StandIn):
    """The tests' own X session manager, lines out and commands in."""

    def __init__(self, env):
        self.p = spawn([XSMP_MANAGER], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                       text=True)
        self.lines = []
        self.pending = b""
        line = self.next_line(10) or ""
        if not line.startswith("SESSION_MANAGER="):
            raise RuntimeError(f"the session manager did not start: {line!r}")
        self.address = line.split("=", 1)[1]


def logoff_xsmp(open_what):
    """XSMP without a session bus: SaveYourself at shutdown is the query,
    Die the end."""
    if not XSMP_MANAGER:
        raise RuntimeError("no XSMP manager was built")
    env = desktop_env()
    start_x(env)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    # No authority file: the manager admits local clients by their host.
    env["ICEAUTHORITY"] = os.path.join(tmp, "iceauthority")
    manager = XsmpManager(env)
    env["SESSION_MANAGER"] = manager.address
    app = App(env)
    check(manager.expect("registered", 5) is not None, "the application registered over XSMP")
    check(manager.expect("property RestartStyleHint", 5) is not None or
          any("RestartStyleHint" in l for l in manager.lines), "it said it is not restarted")
    if open_what == "menu":
        app.key("alt+f")
        expect_colour(app.drop_down, LIGHT["face"], "the File menu is open")
    else:
        app.key("alt+f", "n")
        check(box_window(app) is not None, "the box showed")
    manager.send("shutdown")
    done = manager.expect("save-yourself-done", 3)
    if check(done is not None, "SaveYourself was answered"):
        words = done.split()
        check(words[1] == "yes", f"SaveYourselfDone said yes: {done}")
        check(int(words[2]) < 1000, f"within a second: {words[2]} ms")
    check(not any(l.startswith("interact") for l in manager.lines),
          "no window refused, so nothing asked to interact")
    check(app.p.poll() is None, "the query alone did not end the run")
    manager.send("die")
    status = app.wait_exit(5)
    check(status == 0, f"Die ended the run with 0, not {status}")
    print("the session manager saw:", "; ".join(manager.lines))


def gnome_stop():
    env = desktop_env()
    start_x(env)
    start_bus(env)
    manager = StandIn("session-manager", env)
    app = App(env)
    check(manager.expect("registered quorlin-example", 5) is not None,
          "the application registered with the session manager")
    manager.send("stop")
    check(app.wait_exit(5) == 0, "Stop ended the run with 0")


CASES = {
    "portal-dark-at-start": portal_dark_at_start,
    "portal-live-menu": lambda: portal_live("menu"),
    "portal-live-box": lambda: portal_live("box"),
    "portal-high-contrast": portal_high_contrast,
    "portal-accent": portal_accent,
    "settings-read-one": read_one_portal,
    "xsettings-dark": xsettings_dark,
    "hung-portal": hung_portal,
    **{case: (lambda c=case: wayland_appearance(c)) for case in WAYLAND_CASES},
    "logoff-portal-menu": lambda: logoff("portal", "menu"),
    "logoff-portal-box": lambda: logoff("portal", "box"),
    "logoff-gnome-menu": lambda: logoff("gnome", "menu"),
    "logoff-gnome-box": lambda: logoff("gnome", "box"),
    "logoff-gnome-stop": gnome_stop,
    "logoff-xsmp-menu": lambda: logoff_xsmp("menu"),
    "logoff-xsmp-box": lambda: logoff_xsmp("box"),
}

status = 1
try:
    CASES[CASE]()
    status = 1 if failures else 0
    if failures and os.path.exists(os.path.join(tmp, "xvfb.log")):
        print("Xvfb said:", open(os.path.join(tmp, "xvfb.log")).read()[-800:])
    if not failures:
        print(f"{CASE}: passed")
except Exception as e:  # a stand-in or server that did not start
    print(f"FAILED: {CASE}: {e}")
finally:
    for p in reversed(children):
        if p.poll() is None:
            p.kill()
            p.wait()
    shutil.rmtree(tmp, ignore_errors=True)
sys.exit(status)
