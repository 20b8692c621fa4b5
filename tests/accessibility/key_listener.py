#!/usr/bin/python3
"""A screen reader's key listener: registers with the registry's device event
controller as Orca does and prints each key it is handed, one line each:
"press|release EVENT_STRING HW_CODE KEYSYM MODIFIERS". Consumes every key with
"consume", none with "pass".

Usage: key_listener.py consume|pass (the buses from the environment)"""

import sys

import pyatspi
from gi.repository import GLib

CONSUME = sys.argv[1] == "consume"


def on_key(event):
    kind = "press" if event.type == pyatspi.KEY_PRESSED_EVENT else "release"
    print(kind, event.event_string, event.hw_code, event.id, event.modifiers, flush=True)
    return CONSUME


# Every combination of Shift, Lock, Control, Alt and Num Lock.
pyatspi.Registry.registerKeystrokeListener(
    on_key, mask=list(range(32)),
    kind=(pyatspi.KEY_PRESSED_EVENT, pyatspi.KEY_RELEASED_EVENT),
    synchronous=True, preemptive=True, global_=False)
print("registered", flush=True)
GLib.timeout_add_seconds(60, lambda: sys.exit(0))
pyatspi.Registry.start()
