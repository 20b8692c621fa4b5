#!/usr/bin/python3
"""The application as a screen reader finds it: a private session bus, the
desktop's accessibility bus and registry (at-spi2-core), the application on
Xvfb with openbox, read and driven with pyatspi the way Orca does.

Usage: screen_reader_test.py APPLICATION VERSION
Exits 77 (skipped) when a part the test needs is not installed, 1 then
under CI=true."""

import os
import subprocess
import sys
import time

from desktop_session import LAUNCHER, missing, require, spawn, start_session_bus, start_x, stop_all

APP, VERSION = sys.argv[1], sys.argv[2]

require(("dbus-daemon", "Xvfb", "openbox", "xdotool", "xwininfo", "xprop"), (LAUNCHER,))
try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Gio, GLib
except (ImportError, ValueError):
    missing("python3-pyatspi")


failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)
    return condition


def pump(seconds=0.0):
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= end:
            return
        time.sleep(0.01)


def wait_for(what, predicate, timeout=10.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        pump()
        try:
            value = predicate()
        except GLib.Error:
            value = None
        if value:
            return value
        time.sleep(0.02)
    check(False, "timed out waiting for " + what)
    return None


display = start_x()
address = start_session_bus(display)
os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
os.environ["DISPLAY"] = display
os.environ.pop("AT_SPI_BUS_ADDRESS", None)

session = Gio.DBusConnection.new_for_address_sync(
    address,
    Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
    None, None)


def screen_reader(on):
    # What Orca does when it starts. The launcher turns IsEnabled on with it
    # and leaves it on, so off is both.
    for name in ("ScreenReaderEnabled",) if on else ("ScreenReaderEnabled", "IsEnabled"):
        session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                          "Set", GLib.Variant("(ssv)", ("org.a11y.Status", name,
                                                        GLib.Variant("b", on))),
                          None, Gio.DBusCallFlags.NONE, 5000, None)


screen_reader(True)

import pyatspi  # noqa: E402  (reads the bus addresses set above)

events = []
focus_log = []  # what gained the focus, in order, over the whole run


def on_event(e):
    try:
        role = e.source.getRoleName()
        name = e.source.name
    except Exception:
        role, name = "?", "?"
    events.append((e.type, role, name, e.detail1))
    if e.type == "object:state-changed:focused" and e.detail1 == 1:
        focus_log.append((role, name))


def in_order(seen, expected):
    it = iter(seen)
    return all(any(s == e for s in it) for e in expected)


EVENT_TYPES = ("window:create", "window:destroy", "window:activate", "window:deactivate",
               "object:state-changed:focused", "object:state-changed:selected",
               "object:state-changed:showing", "object:children-changed", "focus:")
pyatspi.Registry.registerEventListener(on_event, *EVENT_TYPES)


def dump(o, depth=0):
    lines = []
    try:
        states = sorted(pyatspi.stateToString(s) for s in o.getState().getStates())
        try:
            e = o.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            ext = (e.x, e.y, e.width, e.height)
        except NotImplementedError:
            ext = ()
        lines.append("  " * depth + f"{o.getRoleName()} {o.name!r} {states} {ext}")
        for c in o:
            lines += dump(c, depth + 1)
    except GLib.Error as err:
        lines.append("  " * depth + f"<{err}>")
    return lines


def find_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for a in desktop:
        if a is not None and a.name == os.path.basename(APP):
            return a
    return None


def states_of(o):
    return {pyatspi.stateToString(s) for s in o.getState().getStates()}


def extents(o, coords=pyatspi.DESKTOP_COORDS):
    e = o.queryComponent().getExtents(coords)
    return (e.x, e.y, e.width, e.height)


def x_geometry(name):
    out = subprocess.run(["xwininfo", "-name", name], capture_output=True, text=True).stdout
    v = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        v[key] = value.strip()
    return (int(v["Absolute upper-left X"]), int(v["Absolute upper-left Y"]),
            int(v["Width"]), int(v["Height"]))


def child_named(parent, role, name):
    for c in parent:
        if c is not None and c.getRoleName() == role and c.name == name:
            return c
    return None


def action_names(o):
    a = o.queryAction()
    return [a.getName(i) for i in range(a.nActions)]


def do_action(o, name):
    a = o.queryAction()
    for i in range(a.nActions):
        if a.getName(i) == name:
            return a.doAction(i)
    return False


def app_bus_name():
    # The raw bus, to send what no client library would.
    a11y_address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                     "GetAddress", None, GLib.VariantType("(s)"),
                                     Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
    bus = Gio.DBusConnection.new_for_address_sync(
        a11y_address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    apps = bus.call_sync("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                         "org.a11y.atspi.Accessible", "GetChildren", None, None,
                         Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
    for name, path in apps:
        n = bus.call_sync(name, path, "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", ("org.a11y.atspi.Accessible", "Name")), None,
                          Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
        if n == os.path.basename(APP):
            return bus, name
    return bus, None


def raw_error(bus, name, path, interface, member, args):
    try:
        bus.call_sync(name, path, interface, member, args, None, Gio.DBusCallFlags.NONE, 5000,
                      None)
    except GLib.Error as err:
        return Gio.DBusError.get_remote_error(err)
    return None


def thread_count(pid):
    return len(os.listdir(f"/proc/{pid}/task"))


def cpu_ticks(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


status = None
app_process = None
try:
    app_process = spawn([APP], env=dict(os.environ, QUORLIN_BACKEND="x11"))
    app = wait_for("the application on the desktop", find_app)
    if not app:
        raise SystemExit(1)
    frame = app and wait_for("the frame", lambda: child_named(app, "frame", "Quorlin Example"))
    if frame:
        pump(0.3)
        check(app.getRoleName() == "application", "the application's role")
        check(app.get_toolkit_name() == "Quorlin", "toolkit name: " + app.get_toolkit_name())
        check(app.get_toolkit_version() == VERSION, "toolkit version: " + app.get_toolkit_version())
        check(app.childCount == 1, f"one top-level object, not {app.childCount}")
        check({"active", "focused", "showing", "visible", "resizable"} <= states_of(frame),
              f"frame states {sorted(states_of(frame))}")
        check(extents(frame) == x_geometry("Quorlin Example"),
              f"frame extents {extents(frame)} are the window's {x_geometry('Quorlin Example')}")
        bar = frame[0]
        check(bar.getRoleName() == "menu bar", "the frame holds the menu bar")
        file_menu = child_named(bar, "menu", "File")
        help_menu = child_named(bar, "menu", "Help")
        check(file_menu is not None and help_menu is not None, "menus File and Help")
        check([c.name for c in file_menu] == ["New", "Exit"], "File holds New and Exit")
        check(help_menu.childCount == 0, "Help is empty")
        for item in file_menu:
            check(item.getRoleName() == "menu item", item.name + " is a menu item")
            check({"enabled", "sensitive"} <= states_of(item), item.name + " enabled, sensitive")
            check(action_names(item) == ["click"], item.name + " offers click")
        check(action_names(file_menu) == ["open"], "File offers open")
        fx, fy, _, _ = extents(frame)
        mx, my, mw, mh = extents(file_menu)
        check(mw > 0 and mh > 0 and fx <= mx and fy <= my, "File's title lies on the frame")
        check(extents(file_menu, pyatspi.WINDOW_COORDS) == (mx - fx, my - fy, mw, mh),
              "File's extents relative to the window")
        # The bridge follows the desktop's switch both ways.
        screen_reader(False)
        wait_for("the application to leave the desktop", lambda: find_app() is None)
        screen_reader(True)
        app = wait_for("the application back on the desktop", find_app)
        frame = app and wait_for("the frame again",
                                 lambda: child_named(app, "frame", "Quorlin Example"))
        bar = frame[0]
        file_menu = child_named(bar, "menu", "File")
        check(thread_count(app_process.pid) == 1, "one thread with the bridge on")
        before = cpu_ticks(app_process.pid)
        time.sleep(1.0)
        check(cpu_ticks(app_process.pid) - before <= 1, "idle with the bridge on costs no CPU")

        # File > New by Action: the box appears, and the bus keeps answering.
        events.clear()
        new_item = child_named(file_menu, "menu item", "New")
        check(do_action(new_item, "click"), "click on New is taken")
        alert = wait_for("the message box",
                         lambda: child_named(app, "alert", "menu demo"))
        if alert:
            pump(0.3)
            check("modal" in states_of(alert), "the box is modal")
            label = child_named(alert, "label", "New button clicked")
            ok = child_named(alert, "push button", "OK")
            check(label is not None, "the box's text")
            check(ok is not None and action_names(ok) == ["press"], "the box's OK offers press")
            ax, ay, aw, ah = extents(alert)
            lx, ly, lw, lh = extents(label)
            check(ax <= lx and ay <= ly and lx + lw <= ax + aw and ly + lh <= ay + ah,
                  f"the text {extents(label)} lies in the box {extents(alert)}")
            check(("window:create", "alert", "menu demo", 0) in events, "window:create of the box")
            check(wait_for("focus on OK", lambda: ("object:state-changed:focused", "push button",
                                                   "OK", 1) in events), "OK gets the focus")
            check(frame.name == "Quorlin Example", "the frame answers while the box is up")
            events.clear()
            check(do_action(ok, "press"), "press on OK is taken")
            wait_for("the box to go", lambda: child_named(app, "alert", "menu demo") is None)
            wait_for("focus back on the frame", lambda: ("object:state-changed:focused", "frame",
                                                         "Quorlin Example", 1) in events)
            check(any(e[0] == "window:destroy" for e in events), "window:destroy of the box")

        # The context menu from a real right press in the client area.
        events.clear()
        px, py = fx + 200, fy + 200
        subprocess.run(["xdotool", "mousemove", str(px), str(py), "click", "3"], check=True)
        # It shows in a window of its own whose one child is the menu.
        window = wait_for("the context menu", lambda: next(
            (c for c in app if c is not None and c.getRoleName() == "window"), None))
        popup = window and window.childCount == 1 and window[0]
        check(popup and popup.getRoleName() == "menu", "the context menu's window holds the menu")
        if popup:
            pump(0.3)
            check([c.name for c in popup] == ["New", "Exit"], "the context menu's items")
            check(extents(window)[:2] == (px, py) and extents(popup)[:2] == (px, py),
                  f"the context menu {extents(popup)} opens at the press ({px}, {py})")
            check(window.getState().contains(pyatspi.STATE_ACTIVE),
                  "the context menu's window is active")
            check(any(e[0] == "window:activate" and e[1] == "window" for e in events),
                  "window:activate of the context menu's window")
            check(any(e[0].startswith("object:children-changed:add") and e[1] == "application"
                      for e in events), "children-changed:add on the application")
            stale_path = None

            # Bad input on the raw bus: an error reply each, and nothing else.
            bus, name = app_bus_name()
            check(name is not None, "the application is listed on the registry")
            item_path = popup[0].path
            root = "/org/a11y/atspi/accessible/root"
            cases = [
                ("/org/a11y/atspi/accessible/w0_0", "org.a11y.atspi.Accessible", "GetRole", None,
                 "org.freedesktop.DBus.Error.UnknownObject"),
                ("/org/a11y/atspi/accessible/zz", "org.a11y.atspi.Accessible", "GetRole", None,
                 "org.freedesktop.DBus.Error.UnknownObject"),
                (root, "org.a11y.atspi.Accessible", "GetChildAtIndex", GLib.Variant("(s)", ("x",)),
                 "org.freedesktop.DBus.Error.InvalidArgs"),
                (root, "org.a11y.atspi.Accessible", "Frobnicate", None,
                 "org.freedesktop.DBus.Error.UnknownMethod"),
                (root, "org.a11y.atspi.Text", "GetText", GLib.Variant("(ii)", (0, -1)),
                 "org.freedesktop.DBus.Error.UnknownInterface"),
                (item_path, "org.a11y.atspi.Component", "GetExtents", GLib.Variant("(u)", (7,)),
                 "org.freedesktop.DBus.Error.InvalidArgs"),
                (item_path, "org.a11y.atspi.Action", "DoAction", GLib.Variant("(s)", ("0",)),
                 "org.freedesktop.DBus.Error.InvalidArgs"),
                (root, "org.freedesktop.DBus.Properties", "Get",
                 GLib.Variant("(ss)", ("org.a11y.atspi.Accessible", "Nope")),
                 "org.freedesktop.DBus.Error.UnknownProperty"),
            ]
            if name:
                for path, interface, member, args, expected in cases:
                    got = raw_error(bus, name, path, interface, member, args)
                    check(got == expected, f"{interface}.{member} on {path}: {got}, not {expected}")
            # Escape closes the menu; its items are gone for good.
            subprocess.run(["xdotool", "key", "Escape"], check=True)
            wait_for("the context menu to go", lambda: not any(
                c is not None and c.getRoleName() == "window" for c in app))
            if name:
                got = raw_error(bus, name, item_path, "org.a11y.atspi.Accessible", "GetRole", None)
                check(got == "org.freedesktop.DBus.Error.UnknownObject",
                      f"a closed menu's item is no object any more ({got})")
            check(any(e[0].startswith("object:children-changed:remove") and e[1] == "application"
                      for e in events), "children-changed:remove on the application")

            # Once more, and Exit by Action ends the run with status 0.
            subprocess.run(["xdotool", "mousemove", str(px), str(py), "click", "3"], check=True)
            window = wait_for("the context menu again", lambda: next(
                (c for c in app if c is not None and c.getRoleName() == "window"), None))
            popup = window and window[0]
            if popup:
                check(do_action(child_named(popup, "menu item", "Exit"), "click"),
                      "click on Exit is taken")
        try:
            status = app_process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
        check(status == 0, f"the run ends with status 0, not {status}")
        check(in_order(focus_log, [("push button", "OK"), ("frame", "Quorlin Example")]),
              f"focus went to OK, then back to the frame: {focus_log}")
finally:
    if failures:
        print("focus, in order:", focus_log)
        print("events seen:")
        for e in events:
            print("  ", e)
        if app_process and app_process.poll() is None:
            a = find_app()
            print("tree:")
            print("\n".join(dump(a) if a else ["<the application is not on the desktop>"]))
    stop_all()

print("focus, in order:", focus_log)
print(f"{len(failures)} failure(s)" if failures else "screen reader test: all checks passed")
sys.exit(1 if failures else 0)
