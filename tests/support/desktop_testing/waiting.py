"""Waiting for a condition while the accessibility events of the main context are handled."""

import time

from gi.repository import GLib

LIMIT = 60  # seconds: only a guard against a hang, never a measure of speed


class Failure(Exception):
    pass


def log(text):
    print(text, flush=True)


def wait_for(what, condition, limit=LIMIT):
    """Iterates the main context (accessibility events arrive there) until condition holds."""
    deadline = time.monotonic() + limit
    context = GLib.MainContext.default()
    while True:
        while context.pending():
            context.iteration(False)
        try:
            result = condition()
        except GLib.Error:
            result = None  # an object that went away while being read
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        # A condition may walk the application's whole tree, call by call; asked without a
        # pause, a GTK application answers us and never gets to load its folder. The pause
        # lets the events that come meanwhile in (focus, windows), as they come.
        paused = []
        GLib.timeout_add(200, paused.append, True)
        while not paused:
            context.iteration(True)
