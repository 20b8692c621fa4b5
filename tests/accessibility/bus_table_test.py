#!/usr/bin/python3
"""Every interface, property and method of every kind of object the
application puts on the accessibility bus, called over the raw bus as a
screen reader does: one property at a time by Get, all of them by GetAll, each
method with good arguments and with bad ones. The desktop is real: Xvfb and
openbox, a private session bus, the real launcher and registry.

Usage: bus_table_test.py APPLICATION"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import a11y_desktop  # noqa: E402
from a11y_desktop import GLib, call, find_application  # noqa: E402

a11y_desktop.require("dbus-daemon", "Xvfb", "openbox", "xdotool", "xwininfo", "xprop")

APP = sys.argv[1]
ROOT = "/org/a11y/atspi/accessible/root"
PROPS = "org.freedesktop.DBus.Properties"
ACC = "org.a11y.atspi.Accessible"
APPL = "org.a11y.atspi.Application"
COMP = "org.a11y.atspi.Component"
ACTION = "org.a11y.atspi.Action"
TEXT = "org.a11y.atspi.Text"

# The properties each interface has, as AT-SPI's interface descriptions name
# them; GetAll may hold more, never fewer.
PROPERTIES = {
    ACC: {"Name": "s", "Description": "s", "Parent": "(so)", "ChildCount": "i", "Locale": "s",
          "AccessibleId": "s", "HelpText": "s"},
    APPL: {"ToolkitName": "s", "Version": "s", "AtspiVersion": "s", "Id": "i"},
    COMP: {},
    ACTION: {"NActions": "i"},
    TEXT: {"CharacterCount": "i", "CaretOffset": "i"},
}


def v(sig, *values):
    return GLib.Variant(sig, values)


# (member, good arguments, the reply's type, an argument of the wrong type)
METHODS = {
    ACC: [
        ("GetChildAtIndex", v("(i)", 0), "((so))", v("(s)", "0")),
        ("GetChildren", None, "(a(so))", v("(i)", 1)),
        ("GetIndexInParent", None, "(i)", v("(u)", 1)),
        ("GetRelationSet", None, "(a(ua(so)))", v("(s)", "")),
        ("GetRole", None, "(u)", v("(i)", 0)),
        ("GetRoleName", None, "(s)", v("(i)", 0)),
        ("GetLocalizedRoleName", None, "(s)", v("(i)", 0)),
        ("GetState", None, "(au)", v("(b)", True)),
        ("GetAttributes", None, "(a{ss})", v("(s)", "x")),
        ("GetApplication", None, "((so))", v("(i)", 0)),
        ("GetInterfaces", None, "(as)", v("(i)", 0)),
    ],
    APPL: [
        ("GetLocale", v("(u)", 1), "(s)", v("(s)", "C")),
        ("GetApplicationBusAddress", None, "(s)", v("(i)", 0)),
    ],
    COMP: [
        ("Contains", v("(iiu)", 1, 1, 0), "(b)", v("(ii)", 1, 1)),
        ("GetAccessibleAtPoint", v("(iiu)", 1, 1, 0), "((so))", v("(iii)", 1, 1, 0)),
        ("GetExtents", v("(u)", 0), "((iiii))", v("(i)", 0)),
        ("GetPosition", v("(u)", 1), "(ii)", None),
        ("GetSize", None, "(ii)", v("(u)", 0)),
        ("GetLayer", None, "(u)", v("(u)", 0)),
        ("GetMDIZOrder", None, "(n)", v("(u)", 0)),
        ("GetAlpha", None, "(d)", v("(u)", 0)),
        ("GrabFocus", None, "(b)", v("(u)", 0)),
        ("SetExtents", v("(iiiiu)", 0, 0, 10, 10, 0), "(b)", v("(iiii)", 0, 0, 10, 10)),
        ("SetPosition", v("(iiu)", 0, 0, 0), "(b)", v("(ii)", 0, 0)),
        ("SetSize", v("(ii)", 10, 10), "(b)", v("(u)", 10)),
        ("ScrollTo", v("(u)", 0), "(b)", None),
        ("ScrollToPoint", v("(uii)", 0, 0, 0), "(b)", v("(ii)", 0, 0)),
    ],
    ACTION: [
        ("GetName", v("(i)", 0), "(s)", None),
        ("GetLocalizedName", v("(i)", 0), "(s)", v("(u)", 0)),
        ("GetDescription", v("(i)", 0), "(s)", v("(s)", "0")),
        ("GetKeyBinding", v("(i)", 0), "(s)", v("(ii)", 0, 0)),
        ("GetActions", None, "(a(sss))", v("(i)", 0)),
        # DoAction is called by the walk below, each where it belongs.
    ],
    TEXT: [
        ("GetText", v("(ii)", 0, -1), "(s)", v("(i)", 0)),
        ("GetCharacterAtOffset", v("(i)", 0), "(i)", None),
        ("GetTextAtOffset", v("(iu)", 0, 5), "(sii)", v("(i)", 0)),
        ("GetTextBeforeOffset", v("(iu)", 5, 1), "(sii)", v("(ii)", 0, 1)),
        ("GetTextAfterOffset", v("(iu)", 0, 1), "(sii)", v("(ui)", 0, 1)),
        ("GetStringAtOffset", v("(iu)", 0, 1), "(sii)", None),
        ("GetCharacterExtents", v("(iu)", 0, 0), "(iiii)", v("(i)", 0)),
        ("GetRangeExtents", v("(iiu)", 0, 3, 0), "(iiii)", v("(ii)", 0, 3)),
        ("GetOffsetAtPoint", v("(iiu)", 0, 0, 0), "(i)", v("(ii)", 0, 0)),
        ("GetNSelections", None, "(i)", v("(i)", 0)),
        ("GetSelection", v("(i)", 0), "(ii)", None),
        ("AddSelection", v("(ii)", 0, 1), "(b)", v("(i)", 0)),
        ("RemoveSelection", v("(i)", 0), "(b)", None),
        ("SetSelection", v("(iii)", 0, 0, 1), "(b)", v("(ii)", 0, 1)),
        ("SetCaretOffset", v("(i)", 0), "(b)", v("(u)", 0)),
        ("GetAttributes", v("(i)", 0), "(a{ss}ii)", None),
        ("GetAttributeRun", v("(ib)", 0, False), "(a{ss}ii)", v("(i)", 0)),
        ("GetAttributeValue", v("(is)", 0, "weight"), "(s)", v("(i)", 0)),
        ("GetDefaultAttributes", None, "(a{ss})", v("(i)", 0)),
        ("GetDefaultAttributeSet", None, "(a{ss})", v("(i)", 0)),
        ("GetBoundedRanges", v("(iiiiuuu)", 0, 0, 10, 10, 0, 0, 0), "(a(iisv))", None),
        ("ScrollSubstringTo", v("(iiu)", 0, 1, 0), "(b)", None),
        ("ScrollSubstringToPoint", v("(iiuii)", 0, 1, 0, 0, 0), "(b)", None),
    ],
}

# The interfaces each kind of object has.
INTERFACES = {
    "application": {ACC, APPL},
    "frame": {ACC, COMP},
    "menu bar": {ACC, COMP},
    "menu": {ACC, COMP, ACTION},
    "menu item": {ACC, COMP, ACTION},
    "window": {ACC, COMP},  # the context menu's, which holds its menu
    "alert": {ACC, COMP},
    "label": {ACC, COMP, TEXT},
    "push button": {ACC, COMP, ACTION},
}

d = a11y_desktop.Desktop()
check = d.check
covered = set()  # (role, interface, member or property) seen answered


def type_of(reply):
    return reply.get_type_string() if not isinstance(reply, str) else reply


def get(path, interface, name):
    return call(bus, app, path, PROPS, "Get", v("(ss)", interface, name))


def role_of(path):
    r = call(bus, app, path, ACC, "GetRoleName")
    return r if isinstance(r, str) else r.unpack()[0]


def children(path):
    r = call(bus, app, path, ACC, "GetChildren")
    return [] if isinstance(r, str) else [p for _, p in r.unpack()[0]]


def child_named(path, role, name):
    for c in children(path):
        if role_of(c) == role and get(c, ACC, "Name").unpack()[0] == name:
            return c
    return None


def table(path, what):
    """Every interface, property and method of one object."""
    role = role_of(path)
    r = call(bus, app, path, ACC, "GetInterfaces")
    interfaces = set() if isinstance(r, str) else set(r.unpack()[0])
    check(interfaces == INTERFACES.get(role), f"{what} ({role}) has {sorted(interfaces)}")
    for interface in sorted(interfaces):
        everything = call(bus, app, path, PROPS, "GetAll", v("(s)", interface))
        if not check(not isinstance(everything, str),
                     f"{what}: GetAll({interface}) answered {everything}"):
            continue
        everything = everything.get_child_value(0)
        names = [everything.get_child_value(i).get_child_value(0).get_string()
                 for i in range(everything.n_children())]
        check(set(PROPERTIES[interface]) <= set(names),
              f"{what}: GetAll({interface}) holds {names}")
        for i in range(everything.n_children()):
            entry = everything.get_child_value(i)
            name = entry.get_child_value(0).get_string()
            value = entry.get_child_value(1).get_variant()
            one = get(path, interface, name)
            if not check(not isinstance(one, str), f"{what}: Get({interface}, {name}) -> {one}"):
                continue
            single = one.get_child_value(0).get_variant()
            check(single.equal(value),
                  f"{what}: Get({interface}, {name}) = {single}, GetAll gave {value}")
            want = PROPERTIES[interface].get(name)
            check(want is None or single.get_type_string() == want,
                  f"{what}: {interface}.{name} is {single.get_type_string()}, not {want}")
            covered.add((role, interface, name))
        check(get(path, interface, "NoSuchProperty") == "!org.freedesktop.DBus.Error.UnknownProperty",
              f"{what}: Get of a property {interface} lacks")
        for member, good, reply_type, bad in METHODS[interface]:
            r = call(bus, app, path, interface, member, good)
            if check(type_of(r) == reply_type, f"{what}: {interface}.{member} -> {type_of(r)}, "
                                               f"not {reply_type}"):
                covered.add((role, interface, member))
            if bad is not None:
                r = call(bus, app, path, interface, member, bad)
                check(r == "!org.freedesktop.DBus.Error.InvalidArgs",
                      f"{what}: {interface}.{member}{bad} -> {type_of(r)}, not InvalidArgs")
        r = call(bus, app, path, interface, "NoSuchMethod")
        check(r == "!org.freedesktop.DBus.Error.UnknownMethod",
              f"{what}: an unknown method of {interface} -> {r}")
    # The interfaces this object lacks answer neither methods nor properties.
    for interface in sorted(set(PROPERTIES) - interfaces):
        for member, args in ((METHODS[interface][0][0], METHODS[interface][0][1]),):
            r = call(bus, app, path, interface, member, args)
            check(r == "!org.freedesktop.DBus.Error.UnknownInterface",
                  f"{what}: {interface}.{member} on a {role} -> {type_of(r)}")
        r = call(bus, app, path, PROPS, "GetAll", v("(s)", interface))
        check(r == "!org.freedesktop.DBus.Error.UnknownInterface",
              f"{what}: GetAll({interface}) on a {role} -> {type_of(r)}")
        r = get(path, interface, next(iter(PROPERTIES[interface]), "Name"))
        check(r == "!org.freedesktop.DBus.Error.UnknownInterface",
              f"{what}: Get({interface}) on a {role} -> {type_of(r)}")
    # Properties itself, called wrongly.
    for member, args in (("Get", v("(s)", ACC)), ("Get", v("(si)", ACC, 1)), ("GetAll", None),
                         ("GetAll", v("(i)", 0)), ("Set", v("(ss)", ACC, "Name"))):
        r = call(bus, app, path, PROPS, member, args)
        check(r == "!org.freedesktop.DBus.Error.InvalidArgs",
              f"{what}: Properties.{member}{args} -> {type_of(r)}")
    r = call(bus, app, path, PROPS, "Set", v("(ssv)", ACC, "Name", GLib.Variant("s", "x")))
    check(r == "!org.freedesktop.DBus.Error.PropertyReadOnly", f"{what}: Set of Name -> {r}")
    return role


def text_of(path, member, *args):
    sig = {"GetText": "(ii)", "GetTextAtOffset": "(iu)", "GetStringAtOffset": "(iu)",
           "GetCharacterExtents": "(iu)", "GetRangeExtents": "(iiu)"}[member]
    r = call(bus, app, path, TEXT, member, GLib.Variant(sig, args))
    return r if isinstance(r, str) else r.unpack()


def extents(path, coords=0):
    r = call(bus, app, path, COMP, "GetExtents", v("(u)", coords))
    return r if isinstance(r, str) else r.unpack()[0]


def key_binding(path):
    r = call(bus, app, path, ACTION, "GetKeyBinding", v("(i)", 0))
    return r if isinstance(r, str) else r.unpack()[0]


app = None
process = None
try:
    d.start()
    d.screen_reader_on()
    process = d.spawn([APP], env=dict(os.environ, QUORLIN_BACKEND="x11"))
    bus = d.a11y_bus()
    app = d.wait_for("the application on the registry",
                     lambda: find_application(bus, os.path.basename(APP)))
    if not app:
        d.finish("")
    frame = d.wait_for("the frame", lambda: child_named(ROOT, "frame", "Quorlin Example"))
    bar = frame and children(frame)[0]
    file_menu = bar and child_named(bar, "menu", "File")
    new_item = file_menu and child_named(file_menu, "menu item", "New")
    if new_item:
        for path, what in ((ROOT, "the application"), (frame, "the frame"), (bar, "the menu bar"),
                           (file_menu, "File"), (new_item, "New")):
            table(path, what)
        parent = get(frame, ACC, "Parent")
        check(not isinstance(parent, str) and parent.unpack()[0] == (app, ROOT),
              f"the frame's parent is the application, not {parent}")
        parent = get(ROOT, ACC, "Parent")
        check(not isinstance(parent, str) and parent.unpack()[0][1] == ROOT,
              f"the application's parent is the desktop, not {parent}")
        check(key_binding(file_menu) == "<Alt>f", f"File's key binding {key_binding(file_menu)!r}")
        check(key_binding(new_item) == "n", f"New's key binding {key_binding(new_item)!r}")

        # Paths that name nothing, and calls on none of our interfaces.
        for path in ("/org/a11y/atspi/accessible/w0_0", "/org/a11y/atspi/accessible/zz",
                     "/org/a11y/atspi/accessible", "/org/a11y/atspi/accessible/" + "w1" * 200):
            r = call(bus, app, path, ACC, "GetRole")
            check(r == "!org.freedesktop.DBus.Error.UnknownObject", f"GetRole on {path} -> {r}")
            r = get(path, ACC, "Parent")
            check(r == "!org.freedesktop.DBus.Error.UnknownObject", f"Get on {path} -> {r}")
        r = call(bus, app, frame, "org.a11y.atspi.Nothing", "GetRole")
        check(r == "!org.freedesktop.DBus.Error.UnknownInterface", f"an unknown interface -> {r}")

        # The context menu from a real right press in the client area.
        fx, fy, _, _ = extents(frame)
        subprocess.run(["xdotool", "mousemove", str(fx + 200), str(fy + 200), "click", "3"],
                       check=True)
        window = d.wait_for("the context menu", lambda: next(
            (c for c in children(ROOT) if role_of(c) == "window"), None))
        popup = window and children(window)[0]
        if check(popup and role_of(popup) == "menu", "the context menu's window holds its menu"):
            table(window, "the context menu's window")
            table(popup, "the context menu")
            item = child_named(popup, "menu item", "New")
            if check(item is not None, "the context menu holds New"):
                table(item, "the context menu's New")
                check(key_binding(item) == "n", f"the context menu's New binds {key_binding(item)!r}")
            subprocess.run(["xdotool", "key", "Escape"], check=True)
            d.wait_for("the context menu to go", lambda: all(
                role_of(c) != "window" for c in children(ROOT)))

        # The box, by New's action.
        r = call(bus, app, new_item, ACTION, "DoAction", v("(i)", 0))
        check(not isinstance(r, str) and r.unpack() == (True,), f"DoAction on New -> {r}")
        alert = d.wait_for("the box", lambda: child_named(ROOT, "alert", "menu demo"))
        label = alert and child_named(alert, "label", "New button clicked")
        ok = alert and child_named(alert, "push button", "OK")
        if check(label and ok, "the box holds its text and OK"):
            for path, what in ((alert, "the box"), (label, "the box's text"), (ok, "OK")):
                table(path, what)
            description = get(alert, ACC, "Description")
            check(not isinstance(description, str) and description.unpack()[0]
                  == "New button clicked", f"the box's description {description}")
            text = "New button clicked"
            check(text_of(label, "GetText", 0, -1) == (text,), "the label's text")
            check(get(label, TEXT, "CharacterCount").unpack()[0] == len(text),
                  "the label's character count")
            # Flat review: lines, words and characters with where they lie.
            check(text_of(label, "GetTextAtOffset", 3, 5) == (text, 0, len(text)),
                  f"the line at 3: {text_of(label, 'GetTextAtOffset', 3, 5)}")
            check(text_of(label, "GetStringAtOffset", 5, 1) == ("button", 4, 10),
                  f"the word at 5: {text_of(label, 'GetStringAtOffset', 5, 1)}")
            check(text_of(label, "GetTextAtOffset", 5, 1) == ("button ", 4, 11),
                  f"word start at 5: {text_of(label, 'GetTextAtOffset', 5, 1)}")
            lx, ly, lw, lh = extents(label)
            boxes = [text_of(label, "GetCharacterExtents", i, 0) for i in range(len(text))]
            check(all(lx <= x and x + w <= lx + lw and ly <= y and y + h <= ly + lh and w > 0
                      for x, y, w, h in boxes), f"each character lies in the label {boxes}")
            check(all(boxes[i][0] < boxes[i + 1][0] for i in range(len(boxes) - 1)),
                  "the characters run left to right")
            check(text_of(label, "GetRangeExtents", 0, len(text), 0) == (lx, ly, lw, lh),
                  f"the whole text's extents {text_of(label, 'GetRangeExtents', 0, len(text), 0)}")
            wx, wy, _, _ = extents(alert)
            cx, cy, cw, ch = boxes[4]
            check(text_of(label, "GetCharacterExtents", 4, 1) == (cx - wx, cy - wy, cw, ch),
                  "a character's extents relative to the box")
            r = call(bus, app, ok, ACTION, "DoAction", v("(i)", 0))
            check(not isinstance(r, str) and r.unpack() == (True,), f"DoAction on OK -> {r}")
            d.wait_for("the box to go", lambda: child_named(ROOT, "alert", "menu demo") is None)

        # Every interface of every kind was gone through.
        for role, interfaces in INTERFACES.items():
            for interface in interfaces:
                for member in [m[0] for m in METHODS[interface]] + list(PROPERTIES[interface]):
                    check((role, interface, member) in covered,
                          f"{role}: {interface}.{member} was never answered")
    subprocess.run(["xdotool", "search", "--name", "^Quorlin Example$", "windowclose"])
    try:
        status = process.wait(timeout=10)
        check(status == 0, f"the run ends with status 0, not {status}")
    except Exception:
        check(False, "the application did not end after its window closed")
finally:
    d.stop_all()
d.finish("bus table: every property and method answered as listed")
