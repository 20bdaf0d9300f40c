#!/usr/bin/python3
"""Starts the host on one video it cannot read and reads its compression window through the
accessibility tree, as a screen reader would, once the run has finished: every text in German.

  window_accessibility_test.py HOST URL
"""

import gettext
import os
import subprocess
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

from desktop_testing.accessibility import children  # noqa: E402
from desktop_testing.waiting import Failure, wait_for  # noqa: E402

LIMIT = 60  # seconds: only a guard against a hang



def expected_texts(host):
    """The finished run's texts as the bundle's catalog for the test's language words them."""
    catalogs = os.path.join(os.path.dirname(os.path.dirname(host)), "Resources", "locale")
    catalog = gettext.translation("quillon", catalogs, languages=[os.environ["LANGUAGE"]])

    def count(english, n):
        return catalog.ngettext(english, english, n).replace("%1", str(n))

    counts = [count("%1 compressed", 0), count("%1 skipped", 0), count("%1 failed", 1)]
    summary = catalog.gettext("%1 · %2 · %3. Originals kept.")
    for number, text in enumerate(counts, 1):
        summary = summary.replace(f"%{number}", text)
    return [
        catalog.gettext("Vantrel · Video Compression"),
        catalog.gettext("Compression complete"),
        summary,
        "clip.mov\n" + catalog.gettext("Cannot read this video. The file may be damaged or unsupported."),
        catalog.gettext("Done"),
    ]


def texts(accessible, depth=0):
    """Names of everything under accessible, and the whole text of what holds text."""
    found = [accessible.get_name() or ""]
    if "Text" in accessible.get_interfaces():
        found.append(Atspi.Text.get_text(accessible, 0, Atspi.Text.get_character_count(accessible)))
    if depth < 30:
        for child in children(accessible):
            found.extend(texts(child, depth + 1))
    return found


def main():
    host, url = sys.argv[1:3]
    expected = expected_texts(host)
    # The accessibility bus, started by the session bus, learns the display as on a desktop.
    Gio.bus_get_sync(Gio.BusType.SESSION).call_sync(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "UpdateActivationEnvironment",
        GLib.Variant("(a{ss})", ({"DISPLAY": GLib.getenv("DISPLAY")},)), None, Gio.DBusCallFlags.NONE, -1)
    # The registry up before the host starts: a host that finds no registry never embeds itself.
    Atspi.get_desktop(0).get_child_count()
    process = subprocess.Popen([host, url], stdin=subprocess.DEVNULL)
    try:
        def application():
            desktop = Atspi.get_desktop(0)
            desktop.clear_cache()
            for app in children(desktop):
                if app.get_process_id() != process.pid:
                    continue
                # The host registers before its window exists; a cached count of none would stay.
                app.clear_cache()
                if app.get_child_count() > 0:
                    return app
            return None

        try:
            app = wait_for("the host on the accessibility bus", application, LIMIT)
        except Failure as failure:
            print("on the bus: " + ", ".join(f"{a.get_name()!r} pid {a.get_process_id()} children {a.get_child_count()}"
                                              for a in children(Atspi.get_desktop(0))) + f"; the host is pid {process.pid}")
            raise SystemExit(f"FAIL: {failure}")

        def all_read():
            # Fresh from the host each time: an event missed under load leaves the cache stale.
            app.clear_cache()
            shown = texts(app)
            return shown if all(any(text in found for found in shown) for text in expected) else None

        # The finished run's texts change one widget at a time: read until every one has come,
        # so that what is missing at the limit is missing for a screen reader too.
        try:
            shown = wait_for("every text of the finished run", all_read, LIMIT)
        except Failure as failure:
            print("read:\n  " + "\n  ".join(repr(text) for text in texts(app) if text))
            raise SystemExit(f"FAIL: {failure}")
        print("read:\n  " + "\n  ".join(repr(text) for text in shown if text))
        print("PASS")
        return 0
    finally:
        process.terminate()
        process.wait()


if __name__ == "__main__":
    sys.exit(main())
