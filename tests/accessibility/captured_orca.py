#!/usr/bin/python3
"""Debian's Orca with its speech written to a file instead of a synthesiser.

Run as a program: starts /usr/bin/orca as that script starts itself, with
two things that would reach outside the test's own session left out: the
refusal to start while any other Orca of the same user runs anywhere on the
machine (other sessions' tests run theirs beside this one), and the process
name "orca" by which others' copies would find and refuse or replace ours.

Imported by Orca as its speech server factory (the setting
speechServerFactory = "captured_orca"): each utterance Orca hands its
synthesiser becomes one line "KIND<TAB>TEXT" of the file named by
$QUORLIN_SPEECH_FILE, flushed at once, with KIND one of speak, key, char.
No speech-dispatcher and no audio device is involved."""

import os
import sys

SPEECH_FILE = "QUORLIN_SPEECH_FILE"

if __name__ == "__main__":
    import runpy
    import shutil

    launcher = runpy.run_path(shutil.which("orca") or "/usr/bin/orca", run_name="orca_launcher")
    scope = launcher["main"].__globals__
    scope["otherOrcas"] = lambda: []
    scope["setProcessName"] = lambda name: False
    sys.exit(scope["main"]())

from orca import speechserver  # noqa: E402  (only Orca imports this part)

_fd = None


def _write(kind, text):
    global _fd
    if _fd is None:
        _fd = os.open(os.environ[SPEECH_FILE], os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
    os.write(_fd, f"{kind}\t{text}".replace("\n", "\\n").encode() + b"\n")


class SpeechServer(speechserver.SpeechServer):
    _active = None

    @staticmethod
    def getFactoryName():
        return "Captured speech"

    @staticmethod
    def getSpeechServers():
        return [SpeechServer.getSpeechServer()]

    @staticmethod
    def getSpeechServer(info=None):
        if SpeechServer._active is None:
            SpeechServer._active = SpeechServer()
        return SpeechServer._active

    @staticmethod
    def shutdownActiveServers():
        SpeechServer._active = None

    def getInfo(self):
        return [self.getFactoryName(), "captured"]

    def getVoiceFamilies(self):
        return []

    def speak(self, text=None, acss=None, interrupt=True):
        if text:
            _write("speak", text)

    def speakCharacter(self, character, acss=None):
        _write("char", character)

    def speakKeyEvent(self, event, acss=None):
        # What Orca's speech-dispatcher factory says for a key.
        from orca import orca_state

        name = event.getKeyName()
        if orca_state.activeScript:
            name = orca_state.activeScript.utilities.adjustForPronunciation(name)
        _write("key", f"{name} {event.getLockingStateString()}".strip())

    def sayAll(self, utteranceIterator, progressCallback):
        for context, acss in utteranceIterator:
            _write("speak", context.utterance)
            progressCallback(context, speechserver.SayAllContext.COMPLETED)

    def increaseSpeechVolume(self, step=0.5):
        pass

    def decreaseSpeechVolume(self, step=0.5):
        pass
