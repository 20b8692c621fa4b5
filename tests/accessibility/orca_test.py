#!/usr/bin/python3
"""What Orca says for the example application, step by step, as a blind user
hears it: Debian's Orca on a desktop of the test's own (Xvfb, openbox, a
private session bus, the accessibility launcher and registry), its speech
written to a file by a stand-in speech server (captured_orca.py), its
settings made here in a private home, the keys typed through XTEST.

Usage: orca_test.py [--transcript] [--orca-debug FILE] APPLICATION
       orca_test.py --missing PACKAGE
  --transcript        print each utterance as Orca says it
  --orca-debug FILE   keep Orca's own debug logs in FILE.0, FILE.1 (one a run)
  --missing PACKAGE   the build found no PACKAGE to make the application with
APPLICATION runs with QUORLIN_BACKEND=x11. Exits 77 (skipped) when a part
is missing, 1 then under CI=true. Everything Orca said is printed at the
end."""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

from desktop_session import (LAUNCHER, missing, require, spawn, start_session_bus, start_x, stop,
                             stop_all)

HERE = os.path.dirname(os.path.abspath(__file__))
# Orca answers a key within a few hundred milliseconds; a loaded machine
# stretches that, a silent reader never ends it.
STEP_S = 5.0
START_S = 20.0

options = argparse.ArgumentParser()
options.add_argument("--transcript", action="store_true")
options.add_argument("--orca-debug")
options.add_argument("--missing")
options.add_argument("application", nargs="?")
args = options.parse_args()
APP = args.application
if args.missing or not APP:
    missing(args.missing or "the application")

require(("dbus-daemon", "Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "xkbcomp", "orca"),
        (LAUNCHER,))
if not os.path.isfile(APP):
    missing(APP)

home = tempfile.TemporaryDirectory(prefix="quorlin-orca-")
env = dict(os.environ)
for name in ("AT_SPI_BUS_ADDRESS", "SPEECHD_ADDRESS", "SESSION_MANAGER", "WAYLAND_DISPLAY"):
    env.pop(name, None)
# Nothing of the user's: Orca's settings, GSettings and every cache live here.
for name, sub in (("HOME", ""), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                  ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime")):
    env[name] = os.path.join(home.name, sub)
    os.makedirs(env[name], mode=0o700, exist_ok=True)
env["GSETTINGS_BACKEND"] = "memory"
# Should Orca ever fall back to speech-dispatcher, it finds none of the
# machine's and starts none of its own.
env["SPEECHD_ADDRESS"] = "unix_socket:" + os.path.join(home.name, "no-speechd")
env["SPEECHD_CMD"] = "/bin/false"
speech_file = os.path.join(home.name, "speech")
env["QUORLIN_SPEECH_FILE"] = speech_file

# Orca's settings: speech to the stand-in server, key echo on, no braille,
# no sounds.
profile = {
    "profile": ["Default", "default"],
    "speechServerFactory": "captured_orca",
    "speechServerInfo": None,
    "enableSpeech": True,
    "enableKeyEcho": True,
    "enableAlphabeticKeys": True,
    "enableNavigationKeys": False,
    "enableEchoByCharacter": False,
    "enableEchoByWord": False,
    "enableBraille": False,
    "enableBrailleMonitor": False,
    "enableSound": False,
    "enableTutorialMessages": False,
    "firstStart": False,
}
prefs = os.path.join(env["XDG_DATA_HOME"], "orca")
os.makedirs(prefs)
with open(os.path.join(prefs, "user-settings.conf"), "w") as f:
    json.dump({"general": dict(profile, startingProfile=["Default", "default"]),
               "profiles": {"default": profile}, "pronunciations": {}, "keybindings": {}}, f)

display = start_x(env)
env["DISPLAY"] = display
env["DBUS_SESSION_BUS_ADDRESS"] = start_session_bus(display, env)


class Speech:
    """The utterances in the speech file, read as they come."""

    def __init__(self, path):
        self.path = path
        self.said = []  # (kind, text)
        self._offset = 0
        self._rest = b""

    def read(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self._offset)
                data = f.read()
        except FileNotFoundError:
            return
        self._offset += len(data)
        lines = (self._rest + data).split(b"\n")
        self._rest = lines.pop()
        for line in lines:
            kind, _, text = line.decode(errors="replace").partition("\t")
            self.said.append((kind, text))
            if args.transcript:
                print(f"  orca [{kind}] {text}", flush=True)

    def mark(self):
        self.read()
        return len(self.said)

    def wait(self, since, expected, kinds=("speak",), timeout=STEP_S, speaker=None):
        """Waits until the utterances after mark `since` hold `expected` in
        order: each a string an utterance must equal, or a pattern it must
        match. Returns what was said meanwhile and whether all came. Ends
        early when the speaker, a process, has ended."""
        end = time.monotonic() + timeout
        while True:
            gone = speaker is not None and speaker.poll() is not None
            self.read()
            heard = [t for k, t in self.said[since:] if k in kinds]
            it = iter(heard)
            if all(any(matches(e, t) for t in it) for e in expected):
                return heard, True
            if gone or time.monotonic() >= end:
                return heard, False
            time.sleep(0.02)


def matches(expected, text):
    if isinstance(expected, re.Pattern):
        return expected.search(text) is not None
    return text.strip() == expected


failures = []
speech = Speech(speech_file)


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what, flush=True)
    return condition


app = None  # the application run the steps speak to
orca = None


def step(what, action, expected, kinds=("speak",), timeout=STEP_S, once=()):
    """`once`: utterances that must not be said twice in the step."""
    # Once either has ended nothing more will be said: no point waiting.
    for who, p in (("the application", app), ("Orca", orca)):
        if p is not None and p.poll() is not None:
            failures.append(f"{what}: {who} has ended (status {p.returncode})")
            print(f"FAIL {what}: {who} has ended (status {p.returncode})", flush=True)
            return False
    since = speech.mark()
    if action:
        action()
    heard, ok = speech.wait(since, expected, kinds, timeout, speaker=orca)
    shown = " | ".join(heard) if heard else "(nothing)"
    if orca.poll() is not None:
        shown += f" (Orca ended with status {orca.returncode})"
    print(f"{'ok  ' if ok else 'FAIL'} {what}: {shown}", flush=True)
    if not ok:
        failures.append(f"{what}: expected {[str(e) for e in expected]}, heard {heard}")
    for text in once:
        if heard.count(text) > 1:
            ok = False
            failures.append(f"{what}: {text!r} said {heard.count(text)} times")
            print(f"FAIL {what}: {text!r} said {heard.count(text)} times", flush=True)
    return ok


def keys(*names):
    return lambda: subprocess.run(["xdotool", "key", "--delay", "60", *names], env=env,
                                  check=True, timeout=10)


def frame_window():
    try:
        out = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                              "^Quorlin Example$"], env=env, capture_output=True, text=True,
                             timeout=START_S).stdout
    except subprocess.TimeoutExpired:
        out = ""
    return out.split()[0] if out.split() else None


def right_click_in_client_area():
    window = frame_window()
    if not check(window is not None, "the frame is on the screen to click in"):
        return
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=env,
                         capture_output=True, text=True, check=True, timeout=10).stdout
    g = dict(line.split("=", 1) for line in out.split())
    x, y = int(g["X"]) + 200, int(g["Y"]) + 160
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "3"], env=env, check=True,
                   timeout=10)


orca_runs = []
app_runs = []


def start_orca():
    cmd = ["/usr/bin/python3", os.path.join(HERE, "captured_orca.py")]
    if args.orca_debug:
        cmd += ["--debug-file", f"{args.orca_debug}.{len(orca_runs)}"]
    log = open(os.path.join(home.name, f"orca-{len(orca_runs)}.log"), "w")
    orca = spawn(cmd, env=dict(env, PYTHONPATH=HERE), stdout=log, stderr=subprocess.STDOUT,
                 cwd=home.name)
    orca_runs.append((orca, log.name))
    return orca


def start_app():
    log = open(os.path.join(home.name, f"app-{len(app_runs)}.log"), "w")
    app = spawn([APP], env=dict(env, QUORLIN_BACKEND="x11"), stdout=log,
                stderr=subprocess.STDOUT)
    app_runs.append((app, log.name))
    return app


def app_ends(app, what):
    try:
        status = app.wait(timeout=10)
    except subprocess.TimeoutExpired:
        status = None
    check(status == 0, f"{what}: the application ends with status 0, not {status}")


THE_FRAME = "Quorlin Example frame."
THE_BOX = ["alert menu demo.", "New button clicked.", "OK push button."]
THE_TIME = re.compile(r"\b\d{1,2}:\d{2}")

try:
    # Orca first, then the application, as a blind user's session has it.
    orca = start_orca()
    step("Orca starts", None, ["Screen reader on."], timeout=START_S)
    app = start_app()
    step("the application starts", None, [THE_FRAME], timeout=START_S)
    # The key's echo comes as Orca takes the key, before the menu it opens.
    step("F10", keys("F10"), ["F10", "File menu."], kinds=("key", "speak"))
    step("Down", keys("Down"), ["New."])
    step("Down again", keys("Down"), ["Exit."])
    step("Right", keys("Right"), ["Help menu."])
    # The platform opens the drop-down it moves to with its first item
    # highlighted, GTK with none: ours says "File menu" with "New." after it.
    step("Left", keys("Left"), [re.compile(r"^File menu\.?$")])
    # Out of the menus: GTK leaves at the first Escape, the platform's menu
    # mode at the second. Neither moves the focus, so nothing is said.
    keys("Escape", "Escape")()
    step("Alt+F, N: the box by its access keys", keys("alt+f", "n"), THE_BOX, once=THE_BOX)
    step("Enter on OK: the box closes", keys("Return"), [THE_FRAME])
    step("F10 again", keys("F10"), ["File menu."])
    step("Down to New", keys("Down"), ["New."])
    step("Enter on New: the box opens", keys("Return"), THE_BOX, once=THE_BOX)
    step("Escape: the box closes", keys("Escape"), [THE_FRAME])
    step("right click: the context menu", right_click_in_client_area, ["menu."])
    step("Down in the context menu", keys("Down"), ["New."])
    step("Down again in the context menu", keys("Down"), ["Exit."])
    step("Escape: the context menu closes", keys("Escape"), [THE_FRAME])
    step("q: key echo", keys("q"), ["q"], kinds=("key",))
    step("Insert+T: Orca speaks the time", keys("Insert+t"), [THE_TIME])
    step("KP_Enter: where am I", keys("KP_Enter"), [THE_FRAME])
    step("File, Exit", keys("F10", "Down", "Down", "Return"), ["File menu.", "New.", "Exit."])
    app_ends(app, "Exit")
    check(orca.poll() is None, f"Orca stays up when the application goes (status {orca.poll()})")
    # An idle Orca takes its TERM only at its next event: not waited for.
    stop(orca, grace=1)

    # The application first, then Orca: it finds the frame and stays.
    app = start_app()
    check(frame_window() is not None, "the application's frame shows")
    orca = start_orca()
    step("Orca starts beside the application", None, ["Screen reader on.", THE_FRAME],
         timeout=START_S)
    step("KP_Enter with Orca started late", keys("KP_Enter"), [THE_FRAME])
    check(orca.poll() is None, f"Orca stays up beside the application (status {orca.poll()})")
    keys("alt+F4")()
    app_ends(app, "Alt+F4")
    check(orca.poll() is None, f"Orca stays up when the application goes (status {orca.poll()})")
finally:
    if failures:
        for who, runs in (("Orca", orca_runs), ("the application", app_runs)):
            for p, log in runs:
                with open(log) as f:
                    tail = f.read()[-3000:]
                print(f"{who}, run {runs.index((p, log))}, status {p.poll()}:")
                print(tail.strip() or "(no output)")
    print("everything Orca said:")
    speech.read()
    for kind, text in speech.said:
        print(f"  [{kind}] {text}")
    stop_all()
    home.cleanup()

print(f"{len(failures)} failure(s)" if failures else "Orca test: every step spoken")
sys.exit(1 if failures else 0)
