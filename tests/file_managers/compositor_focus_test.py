#!/usr/bin/python3
"""Drives the real host from a real file manager inside a headless Wayland compositor and
reads focus and stacking from the compositor itself: the options dialog must come focused
and take what is typed, the progress window must come above the file manager without the
focus, also while another window holds it.

Runs as the first process of a private mount, process and network namespace inside a
private session bus (see file_manager_menu_test.sh), which also gives it a folder for a
private system bus.

  compositor_focus_test.py COMPOSITOR FILE_MANAGER EXTENSION_DIR MODULE WORK
Exits 77 when the compositor cannot start.
"""

import json
import os
import re
import signal
import subprocess
import sys
import time
from dataclasses import dataclass

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

from file_manager_menu_test import (COMPRESS, ITEM_ROLES, Failure, children, find, log,  # noqa: E402
                                    make_file, wait_for)

# Linux input key codes, which the compositor's virtual keyboard reads through its keymap (US).
KEYCODES = {"shift": 42, "ctrl": 29, "F10": 68, "Down": 108, "Right": 106, "Return": 28, "Escape": 1,
            "a": 30, "c": 46, "5": 6}
SKIPPED = 77


@dataclass
class Compositor:
    command: list
    file_manager: list     # started with the file to select appended
    menu_key: str


COMPOSITORS = {
    "gnome-shell": Compositor(["gnome-shell", "--wayland", "--headless", "--virtual-monitor", "1280x800",
                               "--unsafe-mode"],
                              ["nautilus", "--new-window", "--select"], "shift+F10"),
}


class GnomeShell:
    """The compositor's own view: windows, focus, stacking, pending launches, and its keyboard."""

    def __init__(self, bus):
        self.bus = bus
        self.keyboard = None

    def eval(self, script):
        reply = self.bus.call_sync("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval",
                                   GLib.Variant("(s)", (script,)), GLib.VariantType("(bs)"),
                                   Gio.DBusCallFlags.NONE, 10000, None)
        ok, text = reply.unpack()
        if not ok:
            raise Failure(f"the shell could not run {script!r}: {text}")
        return json.loads(text) if text else None

    def ready(self):
        """Started and out of the overview it opens with, which holds the keyboard itself."""
        try:
            return self.eval("""(main => { if (!main.layoutManager._startingUp) main.overview.hide();
                return !main.layoutManager._startingUp && !main.overview.visible; })(imports.ui.main)""")
        except (GLib.Error, Failure):
            return False

    def start_keyboard(self):
        reply = self.bus.call_sync("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                                   "org.gnome.Mutter.RemoteDesktop", "CreateSession", None,
                                   GLib.VariantType("(o)"), Gio.DBusCallFlags.NONE, 10000, None)
        self.keyboard = reply.unpack()[0]
        self.session_call("Start", None)

    def session_call(self, method, arguments):
        self.bus.call_sync("org.gnome.Mutter.RemoteDesktop", self.keyboard, "org.gnome.Mutter.RemoteDesktop.Session",
                           method, arguments, None, Gio.DBusCallFlags.NONE, 10000, None)

    def key(self, combination):
        """Presses the keys of "shift+F10" in order and lets them go in reverse."""
        names = combination.split("+")
        for name in names:
            self.session_call("NotifyKeyboardKeycode", GLib.Variant("(ub)", (KEYCODES[name], True)))
        for name in reversed(names):
            self.session_call("NotifyKeyboardKeycode", GLib.Variant("(ub)", (KEYCODES[name], False)))

    def windows(self):
        """The windows, bottom to top."""
        return self.eval("""global.display.sort_windows_by_stacking(
            global.display.list_all_windows()).map(w => ({
              id: w.get_id(), title: w.get_title(), wmClass: w.get_wm_class(), x11: w.get_client_type() == 1,
              focused: w.has_focus(), decorated: w.decorated, shown: w.showing_on_its_workspace(),
              frame: (r => [r.x, r.y, r.width, r.height])(w.get_frame_rect())}))""")

    def pending_launches(self):
        return self.eval("imports.gi.Shell.WindowTracker.get_default().get_startup_sequences().map(s => s.get_id())")

    def activate(self, title):
        self.eval(f"""global.display.list_all_windows().filter(w => w.get_title() == {json.dumps(title)})
            .forEach(w => w.activate(global.display.get_current_time_roundtrip()))""")


def is_host(window):
    return "quillon" in (window["wmClass"] or "").lower()


class Session:
    def __init__(self, compositor_name, file_manager, extension_dir, module, work):
        self.compositor = COMPOSITORS[compositor_name]
        self.work = work
        self.processes = []
        # /tmp is the namespace's own (file_manager_menu_test.sh): the compositor makes the X
        # server's socket and lock files there.
        os.makedirs("/tmp/.X11-unix", exist_ok=True)
        os.chmod("/tmp/.X11-unix", 0o1777)
        # The file manager loads only our module, the one of the build, whose host it finds
        # beside itself.
        subprocess.run(["mount", "-t", "tmpfs", "tmpfs", extension_dir], check=True)
        os.symlink(os.path.abspath(module), os.path.join(extension_dir, os.path.basename(module)))
        self.env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.start_system_bus())
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "GDK_BACKEND", "XAUTHORITY"):
            self.env.pop(name, None)
        self.shell_log = open(os.path.join(work, "compositor.log"), "w")
        started = time.monotonic()
        self.spawn(self.compositor.command, stdout=self.shell_log, stderr=subprocess.STDOUT)
        self.shell = GnomeShell(Gio.bus_get_sync(Gio.BusType.SESSION))
        try:
            wait_for("the compositor", self.shell.ready, limit=40)
        except Failure:
            self.close()
            print(f"SKIP: {compositor_name} did not start; its last lines:", flush=True)
            with open(os.path.join(work, "compositor.log"), errors="replace") as shell_log:
                print("".join(shell_log.readlines()[-20:]), flush=True)
            sys.exit(SKIPPED)
        log(f"{compositor_name} answered after {time.monotonic() - started:.1f} s")
        self.env["WAYLAND_DISPLAY"] = "wayland-0"
        # XWayland's display, which the host prefers; its key it finds in the runtime folder.
        self.env["DISPLAY"] = self.shell.eval("imports.gi.GLib.getenv('DISPLAY')")
        os.environ.update(self.env)  # this process is an accessibility client of the session
        self.shell.start_keyboard()
        # Listening before any application starts: GTK 4 sends only the events asked for when
        # it started.
        self.highlighted = []
        self.listener = Atspi.EventListener.new(self.on_focus)
        self.listener.register("object:state-changed:focused")
        self.listener.register("object:state-changed:selected")

    def on_focus(self, event):
        try:
            if event.detail1 and event.source.get_role_name() in ITEM_ROLES | {"menu"}:
                self.highlighted.append(event.source.get_name())
        except GLib.Error:
            pass  # an entry of a menu that has closed since

    def start_system_bus(self):
        """A system bus of our own, so that the compositor's login and power proxies get answers."""
        socket = os.path.join(self.work, "system_bus_socket")
        config = os.path.join(self.work, "system.conf")
        with open(config, "w") as out:
            out.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/>
  </policy>
</busconfig>
""")
        read_end, write_end = os.pipe()
        self.spawn(["dbus-daemon", "--nofork", f"--config-file={config}", f"--print-address={write_end}"],
                   pass_fds=[write_end])
        os.close(write_end)
        with os.fdopen(read_end) as address:
            return address.readline().strip()

    def spawn(self, command, **options):
        options.setdefault("env", getattr(self, "env", None))
        # Each in a process group of its own, which ends with it.
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, start_new_session=True, **options)
        self.processes.append(process)
        return process

    def close(self):
        for process in reversed(self.processes):
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()

    # --- the file manager ---------------------------------------------------------------------
    def application(self, pid):
        for app in children(Atspi.get_desktop(0)):
            if app.get_process_id() == pid and app.get_child_count() > 0:
                return app
        return None

    def open_file_manager(self, folder, selected):
        fm_log = open(os.path.join(self.work, "file-manager.log"), "a")
        process = self.spawn(self.compositor.file_manager + [os.path.join(folder, selected)],
                             stdout=fm_log, stderr=subprocess.STDOUT)
        app = wait_for("the file manager on the accessibility bus", lambda: self.application(process.pid))
        title = os.path.basename(folder)
        window = wait_for("its window", lambda: next((w for w in self.shell.windows() if w["title"] == title), None))

        self.focus(window["title"])
        wait_for(f"{selected} selected", lambda: self.selected_name(app) == selected)
        return process, app

    def focus(self, title):
        def focused():
            # As the user's click on it would; a window not yet ready for it is asked again.
            if self.focused_title() == title:
                return True
            self.shell.activate(title)
            return False

        wait_for(f"{title} focused", focused)

    def open_other_window(self):
        """Another window of the file manager, on a folder of its own: its title."""
        other = os.path.join(self.work, "other")
        os.makedirs(other, exist_ok=True)
        self.spawn(["nautilus", "--new-window", other]).wait()
        wait_for("the other window", lambda: any(w["title"] == "other" for w in self.shell.windows()))
        return "other"

    def end_case(self, file_manager):
        """Ends the file manager with the host it started (its process group), and waits for
        their windows to go."""
        os.killpg(file_manager.pid, signal.SIGKILL)
        file_manager.wait()
        wait_for("the windows of the case to close",
                 lambda: all(w["title"] == "gnome-shell" for w in self.shell.windows()))

    @staticmethod
    def selected_name(app):
        """The one selected item as the status line names it ("clip.mp4" selected (2.5 kB))."""
        status = find(app, lambda a: a.get_role_name() in ("label", "status bar", "statusbar")
                      and re.match("[\"\u201c][^\"\u201d]+[\"\u201d] selected", a.get_name() or ""))
        return re.match("[\"\u201c]([^\"\u201d]+)", status.get_name()).group(1) if status else None

    def focused_title(self):
        return next((w["title"] for w in self.shell.windows() if w["focused"]), None)

    def choose(self, app, entry):
        """Opens the selection's context menu with the keyboard and chooses entry in our submenu."""
        highlighted = self.highlighted
        highlighted.clear()
        pressed = [0.0]

        def menu_open():
            # The first keys after the window takes the focus can go unseen: asked again
            # every two seconds until the menu shows.
            if not highlighted and time.monotonic() - pressed[0] > 2:
                self.shell.key(self.compositor.menu_key)
                pressed[0] = time.monotonic()
            return highlighted

        wait_for("an entry of the context menu highlighted", menu_open)
        for title in (COMPRESS, entry):
            for _ in range(40):
                if highlighted[-1] == title:
                    break
                seen = len(highlighted)
                self.shell.key("Down")
                wait_for(f"the highlight to move towards {title}", lambda: len(highlighted) > seen)
            else:
                raise Failure(f"{title} cannot be reached: the highlight stays on {highlighted[-1]!r}")
            if title == COMPRESS:
                seen = len(highlighted)
                self.shell.key("Right")
                wait_for(f"{COMPRESS} to open", lambda: len(highlighted) > seen)
        chosen = time.monotonic()
        self.shell.key("Return")
        return chosen

    def host_window(self, title_part):
        for window in self.shell.windows():
            if is_host(window) and window["shown"] and title_part in (window["title"] or ""):
                return window
        return None


def describe(windows):
    return "; ".join(f"{w['title']!r} {w['wmClass']} {'X11' if w['x11'] else 'Wayland'}"
                     f"{' focused' if w['focused'] else ''}{' decorated' if w['decorated'] else ''} {w['frame']}"
                     for w in windows)


def check_dialog(session, folder):
    """Custom Size: the dialog comes focused, takes "5" and Return, and leaves no launch pending."""
    process, app = session.open_file_manager(folder, "clip.mp4")
    try:
        chosen = session.choose(app, "Custom Size…")
        dialog = wait_for("the options dialog", lambda: session.host_window("Quillon"))
        log(f"  dialog after {time.monotonic() - chosen:.2f} s: {describe([dialog])}")
        wait_for("the dialog focused", lambda: (session.host_window("Quillon") or {}).get("focused"))
        # mutter ends a Wayland launch only when a Wayland window spends it; an X11 window
        # that names it takes its time, and the launch times out later.
        log(f"  launches pending in the compositor: {session.shell.pending_launches() or 'none'}")
        for key in ("ctrl+a", "5", "Return"):
            session.shell.key(key)
        progress = wait_for("the progress window that the dialog's answer starts",
                            lambda: session.host_window("Compression"))
        if session.host_window("Quillon"):
            raise Failure("the dialog is still open after Return")
        log(f"  after 5 and Return: {describe([progress])}")
    finally:
        session.end_case(process)


def check_progress(session, folder, elsewhere=False):
    """A preset: the progress window comes above the file manager without the focus, which
    stays where it was, and what is typed still reaches the file manager."""
    process, app = session.open_file_manager(folder, "clip.mp4")
    try:
        file_manager = session.focused_title()
        if elsewhere:
            other = session.open_other_window()
            session.focus(file_manager)
        chosen = session.choose(app, "Under 10 MB")
        if elsewhere:
            session.focus(other)  # the user turns to another window at once
        progress = wait_for("the progress window", lambda: session.host_window("Compression"))
        log(f"  progress window after {time.monotonic() - chosen:.2f} s: {describe([progress])}")
        windows = session.shell.windows()
        titles = [w["title"] for w in windows]
        expected_focus = other if elsewhere else file_manager
        if session.focused_title() != expected_focus:
            raise Failure(f"the focus is on {session.focused_title()!r}, not {expected_focus!r}")
        if titles.index(progress["title"]) < titles.index(file_manager):
            raise Failure(f"the progress window is below the file manager: {describe(windows)}")
        if not progress["decorated"]:
            raise Failure("the progress window has no title bar of the desktop's")
        if not elsewhere:
            session.shell.key("a")  # type-ahead: selects alpha.mp4
            wait_for("the file manager to select what was typed", lambda: session.selected_name(app) == "alpha.mp4")
            log("  type-ahead reached the file manager")
    finally:
        session.end_case(process)


CASES = {
    "dialog": check_dialog,
    "progress": check_progress,
    "progress-elsewhere": lambda session, folder: check_progress(session, folder, elsewhere=True),
}


def main():
    compositor, file_manager, extension_dir, module, work = sys.argv[1:6]
    session = Session(compositor, file_manager, extension_dir, module, work)
    folder = os.path.join(work, "files")
    os.makedirs(folder)
    for name in ("clip.mp4", "alpha.mp4"):
        make_file(os.path.join(folder, name))
    failures = []
    try:
        for case, check in CASES.items():
            log(f"{compositor} {file_manager}: {case}")
            try:
                check(session, folder)
            except Failure as failure:
                log(f"FAIL {case}: {failure}")
                log("  windows: " + describe(session.shell.windows()))
                failures.append(case)
    finally:
        session.close()
    if failures:
        log(f"failed cases: {', '.join(failures)}")
        return 1
    log("all cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
