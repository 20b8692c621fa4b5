#!/usr/bin/python3
"""Calls no reader would make, on the real bus: coordinates and offsets at the
ends of their types, relative to every coordinate kind, and object paths of
any length. Each is answered or refused, quickly, and the application lives
on. Under the sanitizer build an overflow ends the run, so this test is what
catches it there.

Usage: hostile_calls_test.py APPLICATION"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import a11y_desktop  # noqa: E402
from a11y_desktop import Gio, GLib, call, find_application  # noqa: E402

a11y_desktop.require("dbus-daemon", "Xvfb", "openbox", "xdotool", "xwininfo", "xprop")
APP = sys.argv[1]
ROOT = "/org/a11y/atspi/accessible/root"
MAX, MIN = 2**31 - 1, -2**31
PREFIX = "/org/a11y/atspi/accessible/"

d = a11y_desktop.Desktop()
check = d.check


def v(sig, *values):
    return GLib.Variant(sig, values)


def children(path):
    r = call(bus, app, path, "org.a11y.atspi.Accessible", "GetChildren")
    return [] if isinstance(r, str) else [p for _, p in r.unpack()[0]]


def role_of(path):
    r = call(bus, app, path, "org.a11y.atspi.Accessible", "GetRoleName")
    return r if isinstance(r, str) else r.unpack()[0]


def rss_kb(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def answered(path, interface, member, args):
    start = time.monotonic()
    r = call(bus, app, path, interface, member, args, timeout_ms=3000)
    took = time.monotonic() - start
    ok = not (isinstance(r, str) and ("NoReply" in r or "Timeout" in r or "Disconnected" in r))
    check(ok and took < 2.0, f"{member}{args} on {path[:60]}: {str(r)[:80]} in {took:.2f} s")
    return r


EXTREMES = [MAX, MIN, 0, -1]

try:
    d.start()
    d.screen_reader_on()
    # Under AddressSanitizer freed messages wait in its quarantine, which
    # would read as memory the calls kept.
    asan = os.environ.get("ASAN_OPTIONS", "")
    process = d.spawn([APP], env=dict(os.environ, QUORLIN_BACKEND="x11",
                                      ASAN_OPTIONS=(asan + ":" if asan else "") +
                                      "quarantine_size_mb=1"))
    bus = d.a11y_bus()
    app = d.wait_for("the application on the registry",
                     lambda: find_application(bus, os.path.basename(APP)))
    frame = app and d.wait_for("the frame", lambda: next(
        (c for c in children(ROOT) if role_of(c) == "frame"), None))
    if frame:
        bar = children(frame)[0]
        file_menu = children(bar)[0]
        item = children(file_menu)[0]
        comp = "org.a11y.atspi.Component"
        for path in (frame, bar, file_menu, item):
            for coords in (0, 1, 2, 3, MAX):
                for x in EXTREMES:
                    for y in (MAX, MIN):
                        answered(path, comp, "GetAccessibleAtPoint", v("(iiu)", x, y, coords))
                        answered(path, comp, "Contains", v("(iiu)", x, y, coords))
                answered(path, comp, "GetExtents", v("(u)", coords))
                answered(path, comp, "GetPosition", v("(u)", coords))
                answered(path, comp, "ScrollTo", v("(u)", coords))
                answered(path, comp, "ScrollToPoint", v("(uii)", coords, MAX, MIN))
                answered(path, comp, "SetExtents", v("(iiiiu)", MAX, MAX, MAX, MAX, coords))
            for index in EXTREMES:
                answered(path, "org.a11y.atspi.Accessible", "GetChildAtIndex", v("(i)", index))
                answered(path, "org.a11y.atspi.Action", "GetName", v("(i)", index))
        r = answered(frame, comp, "GetAccessibleAtPoint", v("(iiu)", MAX, 0, 0))
        check(not isinstance(r, str) and r.unpack()[0][1] == "/org/a11y/atspi/null",
              f"nothing lies at ({MAX}, 0): {r}")

        # The box's text, by offsets at both ends.
        call(bus, app, item, "org.a11y.atspi.Action", "DoAction", v("(i)", 0))
        box = d.wait_for("the box", lambda: next(
            (c for c in children(ROOT) if role_of(c) == "alert"), None))
        label = box and next((c for c in children(box) if role_of(c) == "label"), None)
        if check(label is not None, "the box's label"):
            text = "org.a11y.atspi.Text"
            for a in EXTREMES:
                for b in EXTREMES:
                    answered(label, text, "GetText", v("(ii)", a, b))
                    answered(label, text, "GetRangeExtents", v("(iiu)", a, b, 1))
                    answered(label, text, "GetOffsetAtPoint", v("(iiu)", a, b, 2))
                for kind in (0, 5, 6, 7, MAX):
                    for member in ("GetTextAtOffset", "GetTextBeforeOffset", "GetTextAfterOffset",
                                   "GetStringAtOffset"):
                        answered(label, text, member, v("(iu)", a, kind))
                answered(label, text, "GetCharacterExtents", v("(iu)", a, 2))
                answered(label, text, "GetCharacterAtOffset", v("(i)", a))
            r = answered(label, text, "GetText", v("(ii)", MIN, MAX))
            check(not isinstance(r, str) and r.unpack()[0] == "New button clicked",
                  f"the whole text from {MIN} to {MAX}: {r}")
            subprocess.run(["xdotool", "key", "Return"])

        # Every path that names nothing is refused as no object, also past
        # the 64 KiB at which libsystemd would drop the call unread; and
        # calls on such paths in a stream cost little and break nothing.
        for length in (1000, 65000, 65536, 65537, 100_000, 1_000_000):
            path = PREFIX + "w" * (length - len(PREFIX))
            r = answered(path, "org.a11y.atspi.Accessible", "GetRole", None)
            check(r == "!org.freedesktop.DBus.Error.UnknownObject",
                  f"a path of {length} characters: {str(r)[:80]}")
        def batch(length):
            path = PREFIX + "w" * (length - len(PREFIX))
            start = time.monotonic()
            for _ in range(100):
                m = Gio.DBusMessage.new_method_call(app, path, "org.a11y.atspi.Accessible",
                                                    "GetRole")
                m.set_flags(Gio.DBusMessageFlags.NO_REPLY_EXPECTED)
                bus.send_message(m, Gio.DBusSendMessageFlags.NONE)
            # The next ordinary call is answered once all of them were read.
            r = answered(frame, "org.a11y.atspi.Accessible", "GetRoleName", None)
            check(not isinstance(r, str), f"the frame answers after paths of {length}")
            return (time.monotonic() - start) / 100

        start_rss = rss_kb(process.pid)
        for length in (65537, 100_000, 1_000_000):
            print(f"100 calls on a {length}-character path: {1000 * batch(length):.2f} ms each")
        # Once the allocator has room for the largest, more of them cost nothing.
        warm = rss_kb(process.pid)
        for _ in range(3):
            batch(1_000_000)
        after = rss_kb(process.pid)
        print(f"resident memory: {start_rss} kB before the long paths, {warm} kB after the "
              f"first 300, {after} kB after 300 more of a million characters")
        check(after - warm < 2048, f"300 more calls kept {after - warm} kB")
        check(process.poll() is None, f"the application outlived every call ({process.poll()})")
        check(call(bus, app, frame, "org.a11y.atspi.Accessible", "GetRoleName") != "",
              "the frame still answers")
    subprocess.run(["xdotool", "search", "--name", "^Quorlin Example$", "windowclose"])
    try:
        status = process.wait(timeout=10)
        check(status == 0, f"the run ends with status 0, not {status}")
    except Exception:
        check(False, "the application did not end after its window closed")
finally:
    d.stop_all()
d.finish("hostile calls: every one answered or refused, the application unharmed")
