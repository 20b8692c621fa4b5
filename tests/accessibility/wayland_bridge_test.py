#!/usr/bin/python3
"""The bridge on the native Wayland back end, in a headless sway: the same
tree on the real registry, with window-relative extents, since the
compositor never says where a window lies on the screen.

Usage: wayland_bridge_test.py APPLICATION"""

import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import a11y_desktop  # noqa: E402
from a11y_desktop import GLib, call, find_application  # noqa: E402

APP = sys.argv[1]
for tool in ("dbus-daemon", "sway", "swaymsg"):
    if not shutil.which(tool):
        a11y_desktop.skip(f"{tool} is not installed")
if not os.path.exists(a11y_desktop.LAUNCHER):
    a11y_desktop.skip("at-spi2-core is not installed")

ROOT = "/org/a11y/atspi/accessible/root"
d = a11y_desktop.Desktop()
check = d.check


def start_sway():
    runtime = tempfile.mkdtemp(prefix="quorlin-a11y-wayland-")
    # sway will not run as root; an unprivileged user owns its runtime directory.
    uid = gid = None
    if os.getuid() == 0:
        nobody = pwd.getpwnam("nobody")
        uid, gid = nobody.pw_uid, nobody.pw_gid
        os.chown(runtime, uid, gid)
    os.chmod(runtime, 0o700)
    config = os.path.join(runtime, "config")
    with open(config, "w") as c:
        c.write("output HEADLESS-1 resolution 1280x1024 position 0 0 scale 1\n"
                "for_window [app_id=\".*\"] floating enable\nxwayland disable\n")
    if uid is not None:
        os.chown(config, uid, gid)

    def drop():
        if uid is not None:
            os.setgroups([])
            os.setgid(gid)
            os.setuid(uid)

    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "DISPLAY")}
    env.update(XDG_RUNTIME_DIR=runtime, WLR_BACKENDS="headless", WLR_RENDERER="pixman",
               WLR_LIBINPUT_NO_DEVICES="1")
    d.spawn(["sway", "-c", config], env=env, preexec_fn=drop, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
    for _ in range(500):
        sockets = [n for n in os.listdir(runtime) if n.startswith("wayland-") and
                   not n.endswith(".lock")]
        if sockets:
            return runtime, os.path.join(runtime, sockets[0])
        time.sleep(0.02)
    return runtime, None


def children(path):
    r = call(bus, app, path, "org.a11y.atspi.Accessible", "GetChildren")
    return [] if isinstance(r, str) else [p for _, p in r.unpack()[0]]


def role_of(path):
    r = call(bus, app, path, "org.a11y.atspi.Accessible", "GetRoleName")
    return r if isinstance(r, str) else r.unpack()[0]


def extents(path, coords):
    r = call(bus, app, path, "org.a11y.atspi.Component", "GetExtents",
             GLib.Variant("(u)", (coords,)))
    return r if isinstance(r, str) else r.unpack()[0]


runtime = None
try:
    runtime, socket = start_sway()
    if not check(socket is not None, "sway made its socket"):
        d.finish("")
    daemon = d.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    d.address = daemon.stdout.readline().decode().strip()
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = d.address
    os.environ.pop("DISPLAY", None)
    os.environ.pop("AT_SPI_BUS_ADDRESS", None)
    d.session = d.connect(d.address)
    d.screen_reader_on()
    process = d.spawn([APP], env=dict(os.environ, QUORLIN_BACKEND="wayland",
                                      WAYLAND_DISPLAY=socket))
    bus = d.a11y_bus()
    app = d.wait_for("the application on the registry",
                     lambda: find_application(bus, os.path.basename(APP)))
    frame = app and d.wait_for("the frame", lambda: next(
        (c for c in children(ROOT) if role_of(c) == "frame"), None))
    if frame:
        time.sleep(0.3)
        fx, fy, fw, fh = extents(frame, 0)
        check((fx, fy) == (0, 0) and fw > 0 and fh > 0,
              f"the frame lies at the origin of its own coordinates: {(fx, fy, fw, fh)}")
        check(extents(frame, 1) == (fx, fy, fw, fh), "screen and window coordinates agree")
        bar = children(frame)[0]
        file_menu = children(bar)[0]
        mx, my, mw, mh = extents(file_menu, 0)
        check(mw > 0 and mh > 0 and 0 <= mx < fw and 0 <= my < fh,
              f"File's title lies inside the frame: {(mx, my, mw, mh)}")
        check(extents(file_menu, 1) == (mx, my, mw, mh), "File by window coordinates")
        r = call(bus, app, frame, "org.a11y.atspi.Component", "GetAccessibleAtPoint",
                 GLib.Variant("(iiu)", (mx + 1, my + 1, 0)))
        check(not isinstance(r, str) and r.unpack()[0][1] == bar,
              f"the point on File's title is the menu bar's: {r}")
        # The box shows and is read the same way.
        call(bus, app, children(file_menu)[0], "org.a11y.atspi.Action", "DoAction",
             GLib.Variant("(i)", (0,)))
        box = d.wait_for("the box", lambda: next(
            (c for c in children(ROOT) if role_of(c) == "alert"), None))
        if box:
            bx, by, bw, bh = extents(box, 0)
            check((bx, by) == (0, 0) and bw > 0, f"the box in its own coordinates {(bx, by, bw, bh)}")
            label = next((c for c in children(box) if role_of(c) == "label"), None)
            lx, ly, lw, lh = extents(label, 0)
            check(0 <= lx and lx + lw <= bw and 0 <= ly and ly + lh <= bh,
                  f"the text {(lx, ly, lw, lh)} lies in the box")
        check(process.poll() is None, "the application runs on")
finally:
    d.stop_all()
    if runtime:
        shutil.rmtree(runtime, ignore_errors=True)
d.finish("wayland bridge: the tree with window-relative extents")
