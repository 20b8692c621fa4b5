#!/usr/bin/python3
"""Small stand-ins for the desktop's services, on the session bus named by
DBUS_SESSION_BUS_ADDRESS, for what Debian has no real one of here.

  stand_ins.py settings-backend   contrast and accent-color, as a portal back
                                  end (org.freedesktop.impl.portal.Settings)
                                  beside the real GTK one
  stand_ins.py settings-portal-2  the settings portal itself at version 2
                                  (ReadOne), with every appearance key
  stand_ins.py hung-portal        owns the portal's name and never answers
  stand_ins.py session-manager    org.gnome.SessionManager and
                                  org.gnome.ScreenSaver

Each prints "ready" once its names are owned, then one line for each thing
it saw. Commands come one a line on standard input:
  set KEY VALUE      (settings) VALUE as GVariant text: "uint32 1", "(1.0, 0.5, 0.0)"
  query | end | cancel | stop    (session manager) to every registered client"""

import sys
import time

from gi.repository import Gio, GLib

MODE = sys.argv[1]
APPEARANCE = "org.freedesktop.appearance"


def say(*words):
    print(*words, flush=True)


def now_ms():
    return int(time.monotonic() * 1000)


settings_xml = """
<node>
  <interface name="%s">
    <method name="ReadAll"><arg type="as" direction="in"/><arg type="a{sa{sv}}" direction="out"/></method>
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    %s
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>"""

manager_xml = """
<node>
  <interface name="org.gnome.SessionManager">
    <method name="RegisterClient"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="UnregisterClient"><arg type="o" direction="in"/></method>
    <method name="Inhibit"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="u" direction="out"/></method>
    <method name="Uninhibit"><arg type="u" direction="in"/></method>
    <method name="IsSessionRunning"><arg type="b" direction="out"/></method>
  </interface>
</node>"""

screensaver_xml = """
<node>
  <interface name="org.gnome.ScreenSaver">
    <method name="GetActive"><arg type="b" direction="out"/></method>
    <signal name="ActiveChanged"><arg type="b"/></signal>
  </interface>
</node>"""

client_xml = """
<node>
  <interface name="org.gnome.SessionManager.ClientPrivate">
    <method name="EndSessionResponse"><arg type="b" direction="in"/><arg type="s" direction="in"/></method>
    <signal name="Stop"/>
    <signal name="QueryEndSession"><arg type="u"/></signal>
    <signal name="EndSession"><arg type="u"/></signal>
    <signal name="CancelEndSession"/>
  </interface>
</node>"""

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
loop = GLib.MainLoop()
values = {}
clients = {}  # path -> (app id, sender)
asked_at = [0]


def settings_call(interface, version):
    def call(conn, sender, path, iface, method, params, invocation):
        say("call", method, *[str(p) for p in params.unpack()])
        if MODE == "hung-portal":
            # Kept, never answered: the caller waits until its own timeout.
            calls.append(invocation)
            return
        if method == "ReadAll":
            wanted = params.unpack()[0]
            found = {}
            if not wanted or APPEARANCE in wanted:
                found[APPEARANCE] = values
            invocation.return_value(GLib.Variant("(a{sa{sv}})", (found,)))
        elif method in ("Read", "ReadOne"):
            ns, key = params.unpack()
            if ns != APPEARANCE or key not in values:
                invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound",
                                             "no such setting")
            elif method == "Read" and interface == "org.freedesktop.portal.Settings":
                # A portal's first version wraps the value once more.
                invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", values[key]),)))
            else:
                invocation.return_value(GLib.Variant("(v)", (values[key],)))

    def get_property(conn, sender, path, iface, name):
        return GLib.Variant("u", version)

    return call, get_property


calls = []


def export_settings(interface, version, path):
    read_one = ('<method name="ReadOne"><arg type="s" direction="in"/><arg type="s" '
                'direction="in"/><arg type="v" direction="out"/></method>' if version >= 2 else "")
    info = Gio.DBusNodeInfo.new_for_xml(settings_xml % (interface, read_one)).interfaces[0]
    call, get_property = settings_call(interface, version)
    bus.register_object(path, info, call, get_property, None)


def emit_setting(interface, path, key, value):
    values[key] = value
    bus.emit_signal(None, path, interface, "SettingChanged",
                    GLib.Variant("(ssv)", (APPEARANCE, key, value)))


def manager_call(conn, sender, path, iface, method, params, invocation):
    if method == "RegisterClient":
        app_id, _ = params.unpack()
        client = "/org/gnome/SessionManager/Client%d" % (len(clients) + 1)
        info = Gio.DBusNodeInfo.new_for_xml(client_xml).interfaces[0]
        bus.register_object(client, info, client_call, None, None)
        clients[client] = (app_id, sender)
        say("registered", app_id, client)
        invocation.return_value(GLib.Variant("(o)", (client,)))
    elif method == "Inhibit":
        app_id, _, reason, flags = params.unpack()
        say("inhibit", app_id, flags, reason)
        invocation.return_value(GLib.Variant("(u)", (len(clients) + 100,)))
    elif method == "IsSessionRunning":
        invocation.return_value(GLib.Variant("(b)", (True,)))
    else:
        say("call", method)
        invocation.return_value(None)


def client_call(conn, sender, path, iface, method, params, invocation):
    if method == "EndSessionResponse":
        ok, reason = params.unpack()
        app_id = clients.get(path, ("?", ""))[0]
        say("response", app_id, "yes" if ok else "no", now_ms() - asked_at[0], reason)
    invocation.return_value(None)


def screensaver_call(conn, sender, path, iface, method, params, invocation):
    invocation.return_value(GLib.Variant("(b)", (False,)))


def command(channel, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    words = line.split(None, 2)
    if not words:
        return True
    if words[0] == "set" and len(words) == 3:
        value = GLib.Variant.parse(None, words[2].strip(), None, None)
        if MODE == "settings-backend":
            emit_setting("org.freedesktop.impl.portal.Settings", "/org/freedesktop/portal/desktop",
                         words[1], value)
        else:
            emit_setting("org.freedesktop.portal.Settings", "/org/freedesktop/portal/desktop",
                         words[1], value)
    elif words[0] in ("query", "end", "cancel", "stop"):
        signal, args = {"query": ("QueryEndSession", GLib.Variant("(u)", (0,))),
                        "end": ("EndSession", GLib.Variant("(u)", (0,))),
                        "cancel": ("CancelEndSession", None),
                        "stop": ("Stop", None)}[words[0]]
        asked_at[0] = now_ms()
        for path, (app_id, sender) in clients.items():
            bus.emit_signal(sender, path, "org.gnome.SessionManager.ClientPrivate", signal, args)
        say("sent", signal, len(clients))
    return True


def own(name):
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "RequestName", GLib.Variant("(su)", (name, 4)), None, 0, -1, None)
    if reply.unpack()[0] != 1:
        say("could not own", name)
        sys.exit(1)


if MODE == "settings-backend":
    export_settings("org.freedesktop.impl.portal.Settings", 1, "/org/freedesktop/portal/desktop")
    own("org.freedesktop.impl.portal.desktop.quorlintest")
elif MODE in ("settings-portal-2", "hung-portal"):
    export_settings("org.freedesktop.portal.Settings", 2, "/org/freedesktop/portal/desktop")
    own("org.freedesktop.portal.Desktop")
elif MODE == "session-manager":
    bus.register_object("/org/gnome/SessionManager",
                        Gio.DBusNodeInfo.new_for_xml(manager_xml).interfaces[0], manager_call,
                        None, None)
    bus.register_object("/org/gnome/ScreenSaver",
                        Gio.DBusNodeInfo.new_for_xml(screensaver_xml).interfaces[0],
                        screensaver_call, None, None)
    own("org.gnome.SessionManager")
    own("org.gnome.ScreenSaver")
else:
    say("unknown mode", MODE)
    sys.exit(2)

GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                  GLib.IOCondition.IN | GLib.IOCondition.HUP, command)
say("ready")
loop.run()
