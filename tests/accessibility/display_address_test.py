#!/usr/bin/python3
"""The accessibility bus found on the display: the real launcher runs on the
desktop's session bus and leaves its bus's address on the X root window
(AT_SPI_BUS). The application is given a session bus of its own, where a
launcher stand-in says a screen reader runs but refuses GetAddress, as a
launcher that lost its bus would; the address can then come only from the
root window, read through the X11 back end's own connection. The application
must show up on the real registry, and the desktop's switch turned off must
take it off again.

Usage: display_address_test.py APPLICATION"""

import os
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import a11y_desktop  # noqa: E402
from a11y_desktop import Gio, GLib, find_application  # noqa: E402

a11y_desktop.require("dbus-daemon", "Xvfb", "openbox", "xwininfo", "xprop")
APP = sys.argv[1]
NAME = os.path.basename(APP)

STAND_IN = """
<node>
  <interface name="org.a11y.Bus">
    <method name="GetAddress"><arg type="s" direction="out"/></method>
  </interface>
  <interface name="org.a11y.Status">
    <property name="IsEnabled" type="b" access="readwrite"/>
    <property name="ScreenReaderEnabled" type="b" access="readwrite"/>
  </interface>
</node>
"""


class StandInLauncher:
    """org.a11y.Bus on a session bus: the switch as set, no address."""

    def __init__(self, address):
        self.on = True
        self.asked = 0
        self.bus = a11y_desktop.Desktop.connect(address)
        info = Gio.DBusNodeInfo.new_for_xml(STAND_IN)
        for interface in info.interfaces:
            self.bus.register_object("/org/a11y/bus", interface, self._call, self._get, None)
        Gio.bus_own_name_on_connection(self.bus, "org.a11y.Bus", Gio.BusNameOwnerFlags.NONE,
                                       None, None)
        self.loop = GLib.MainLoop()
        threading.Thread(target=self.loop.run, daemon=True).start()

    def _call(self, _bus, _sender, _path, _interface, method, _args, invocation):
        if method == "GetAddress":
            self.asked += 1
            invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed",
                                         "the accessibility bus is not known here")

    def _get(self, _bus, _sender, _path, _interface, _name):
        return GLib.Variant("b", self.on)

    def switch(self, on):
        self.on = on
        changed = {"IsEnabled": GLib.Variant("b", on),
                   "ScreenReaderEnabled": GLib.Variant("b", on)}
        GLib.idle_add(lambda: self.bus.emit_signal(
            None, "/org/a11y/bus", "org.freedesktop.DBus.Properties", "PropertiesChanged",
            GLib.Variant("(sa{sv}as)", ("org.a11y.Status", changed, []))) and False)

    def stop(self):
        self.loop.quit()


def root_address(display):
    out = subprocess.run(["xprop", "-root", "-display", display, "AT_SPI_BUS"],
                         capture_output=True, text=True).stdout
    return out.split("=", 1)[1].strip().strip('"') if "=" in out else ""


d = a11y_desktop.Desktop()
check = d.check
stand_in = None
try:
    d.start()
    # The real launcher comes up on the desktop's bus and marks the root.
    d.screen_reader_on()
    real = d.a11y_address()
    check(d.wait_for("the launcher's address on the root", lambda: root_address(d.display) == real),
          f"the root window names the launcher's bus ({root_address(d.display)!r} vs {real!r})")
    own = d.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    own_address = own.stdout.readline().decode().strip()
    stand_in = StandInLauncher(own_address)
    env = dict(os.environ, QUORLIN_BACKEND="x11", DBUS_SESSION_BUS_ADDRESS=own_address)
    env.pop("XDG_RUNTIME_DIR", None)
    app = d.spawn([APP], env=env)
    bus = d.a11y_bus()
    check(d.wait_for("the application on the real registry", lambda: find_application(bus, NAME)),
          "the application joined the bus named on the root window")
    check(stand_in.asked >= 1, "the launcher was asked first")
    stand_in.switch(False)
    check(d.wait_for("the application off the registry", lambda: not find_application(bus, NAME)),
          "the switch turned off takes the application off the bus")
    stand_in.switch(True)
    check(d.wait_for("the application back on the registry", lambda: find_application(bus, NAME)),
          "the switch on again reads the root window again")
    check(app.poll() is None, "the application still runs")
finally:
    if stand_in:
        stand_in.stop()
    d.stop_all()
d.finish("display address test: the bridge finds the accessibility bus on the root window")
