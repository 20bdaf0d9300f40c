#!/usr/bin/python3
"""Drives the real host from a real file manager inside a headless Wayland compositor and
reads focus and stacking from the compositor itself: the options dialog must come focused
and take what is typed, the progress window must come above the file manager without the
focus, also while another window holds it.

Runs as the first process of a private mount, process and network namespace inside a
private session bus (see file_manager_menu_test.sh), which also gives it a folder for a
private system bus.

  compositor_focus_test.py COMPOSITOR FILE_MANAGER EXTENSION_DIR MODULE WORK
An installed compositor that does not start is a failure, with its log.
"""

import os
import re
import signal
import socket
import subprocess
import sys
import time
from dataclasses import dataclass, field

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

from desktop_testing.accessibility import ITEM_ROLES, accessible_name, children, find  # noqa: E402
from desktop_testing.files import make_file, mount_empty_folder  # noqa: E402
from desktop_testing.waiting import Failure, log, wait_for  # noqa: E402
from file_manager_menu_test import COMPRESS  # noqa: E402
from gnome_shell import GnomeShell  # noqa: E402
from kwin import KWin  # noqa: E402


@dataclass
class Compositor:
    shell: type            # the compositor's own view
    file_manager: list     # started with the file to select appended
    menu_key: str
    window_title: str = "{}"  # the file manager's window for a folder of this name
    # What the desktop's session gives its applications, not the compositor: where Plasma's
    # own platform theme is not installed, Qt 6.8 takes its built-in KDE theme for a KDE
    # session, and that crashes KWin 6 as its application starts.
    env: dict = field(default_factory=dict)
    # Only for the compositor itself.
    compositor_env: dict = field(default_factory=dict)


COMPOSITORS = {
    "gnome-shell": Compositor(GnomeShell, ["nautilus", "--new-window", "--select"], "shift+F10"),
    # Plasma's session names itself; Qt 5 takes its Wayland platform from that.
    "kwin_wayland": Compositor(KWin, ["dolphin", "--new-window", "--select"], "Menu", "{} \u2014 Dolphin",
                               env={"XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "KDE",
                                    "KDE_FULL_SESSION": "true", "KDE_SESSION_VERSION": "5",
                                    "QT_ACCESSIBILITY": "1", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"},
                               # Its fake input answers only programs named in their desktop
                               # entries otherwise.
                               compositor_env={"KWIN_WAYLAND_NO_PERMISSION_CHECKS": "1"}),
}


def is_host(window):
    return "quillon" in (window["wmClass"] or "").lower()


class Session:
    def __init__(self, compositor_name, file_manager, extension_dir, module, work):
        self.compositor = COMPOSITORS[compositor_name]
        self.work = work
        self.processes = []
        self.case_processes = []  # the file manager's other processes that the case started
        # /tmp is the namespace's own (file_manager_menu_test.sh): the compositor makes the X
        # server's socket and lock files there.
        os.makedirs("/tmp/.X11-unix", exist_ok=True)
        os.chmod("/tmp/.X11-unix", 0o1777)
        # The file manager loads only our module, the one of the build, whose host it finds
        # beside itself.
        mount_empty_folder(extension_dir, work)
        os.symlink(os.path.abspath(module), os.path.join(extension_dir, os.path.basename(module)))
        self.env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.start_system_bus())
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "GDK_BACKEND", "XAUTHORITY"):
            self.env.pop(name, None)
        compositor_env = dict(self.env, **self.compositor.compositor_env)
        self.env.update(self.compositor.env)
        self.shell_log = open(os.path.join(work, "compositor.log"), "w")
        started = time.monotonic()
        command, sockets = self.compositor.shell.command(work)
        self.spawn(command, stdout=self.shell_log, stderr=subprocess.STDOUT,
                   env=compositor_env, pass_fds=[s.fileno() for s in sockets])
        for listener in sockets:
            listener.close()
        self.shell = self.compositor.shell(Gio.bus_get_sync(Gio.BusType.SESSION), work)
        try:
            # A guard only: a loaded two-core machine can take a minute or more to start it.
            wait_for("the compositor", self.shell.ready, limit=240)
        except Failure:
            self.close()
            with open(os.path.join(work, "compositor.log"), errors="replace") as shell_log:
                tail = "".join(shell_log.readlines()[-60:])
            raise Failure(f"{compositor_name} is installed but did not start; its last lines:\n{tail}") from None
        log(f"{compositor_name} answered after {time.monotonic() - started:.1f} s")
        self.env["WAYLAND_DISPLAY"] = "wayland-0"
        self.env.update(self.shell.x11_environment())
        log(f"  XWayland for the applications: {self.shell.x11_environment()}")
        os.environ.update(self.env)  # this process is an accessibility client of the session
        self.shell.start_keyboard()
        # Listening before any application starts: GTK 4 sends only the events asked for when
        # it started.
        self.highlighted = []  # what each event highlighted, read only when waited for
        self.entry_names = {}  # its index there: the menu entry's name, None for no entry
        self.listener = Atspi.EventListener.new(self.on_focus)
        self.listener.register("object:state-changed:focused")
        self.listener.register("object:state-changed:selected")

    def on_focus(self, event):
        # Not read here: the application sends the event as it opens a submenu's page and may
        # not answer before that page is drawn.
        if event.detail1:
            self.highlighted.append(event.source)

    def highlighted_entries(self, since=0):
        """The names of the menu entries highlighted since that event, in order; None while
        one of them has not answered yet."""
        names = []
        for index in range(since, len(self.highlighted)):
            if index not in self.entry_names:
                source = self.highlighted[index]
                try:
                    role = source.get_role_name()
                    name = accessible_name(source) if role in ITEM_ROLES | {"menu"} else None
                except GLib.Error:
                    role, name = None, None  # an entry of a menu that has closed since
                if role == "invalid" or (role in ITEM_ROLES and not name):
                    return None  # unanswered: read again on the next turn
                self.entry_names[index] = name
            if self.entry_names[index] is not None:
                names.append(self.entry_names[index])
        return names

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

    def open_file_manager(self, folder, selected, without_x11=False):
        """Started with the session's environment; without_x11, without XWayland's display and key,
        as a session that runs no XWayland, so that the host it starts is a native Wayland client."""
        fm_log = open(os.path.join(self.work, "file-manager.log"), "a")
        env = {name: value for name, value in self.env.items()
               if not (without_x11 and name in ("DISPLAY", "XAUTHORITY"))}
        process = self.spawn(self.compositor.file_manager + [os.path.join(folder, selected)],
                             stdout=fm_log, stderr=subprocess.STDOUT, env=env)
        app = wait_for("the file manager on the accessibility bus", lambda: self.application(process.pid))
        title = self.compositor.window_title.format(os.path.basename(folder))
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
        # A file manager of one process hands it to the running one and ends.
        self.case_processes.append(self.spawn(self.compositor.file_manager[:-1] + [other]))
        title = self.compositor.window_title.format("other")
        wait_for("the other window", lambda: any(w["title"] == title for w in self.shell.windows()))
        return title

    def end_case(self, file_manager):
        """Ends the file manager with the host it started (its process group), and waits for
        their windows to go."""
        self.windows_at_end = self.shell.windows()
        for process in [file_manager] + self.case_processes:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()
        self.case_processes.clear()
        wait_for("the windows of the case to close",
                 lambda: all(w["title"] in self.shell.own_titles for w in self.shell.windows()))

    # The one selected item as a status line names it: "clip.mp4" selected (2.5 kB) in GNOME
    # Files, clip.mp4 (MPEG-4 video, 2.5 KiB) in Dolphin, whose line may be shortened and
    # then holds the whole in its tooltip (the accessible's description).
    SELECTED = re.compile("^[\"\u201c]([^\"\u201d]+)[\"\u201d] selected|^([^\"\u201c(]+) \\(")

    @classmethod
    def selected_name(cls, app):
        def named(accessible):
            if accessible.get_role_name() not in ("label", "status bar", "statusbar"):
                return None
            for text in (accessible.get_name() or "", accessible.get_description() or ""):
                match = cls.SELECTED.match(text)
                if match:
                    return match.group(1) or match.group(2)
            return None

        status = find(app, named)
        return named(status) if status else None

    def focused_title(self):
        return next((w["title"] for w in self.shell.windows() if w["focused"]), None)

    def choose(self, app, entry):
        """Opens the selection's context menu with the keyboard and chooses entry in our submenu."""
        self.highlighted.clear()
        self.entry_names.clear()
        pressed = [0.0]

        def menu_shown():
            try:
                return wait_for("a menu window", self.shell.menus, limit=10)
            except Failure:
                return None  # the key went unseen: pressed again below

        def menu_open():
            entries = self.highlighted_entries()
            if entries:
                return True
            if entries is None or time.monotonic() - pressed[0] <= 2:
                return False  # a highlight not read yet, or a key just pressed
            menus = self.shell.menus()
            if any(menus):
                # A menu that holds the keyboard but highlights no entry (a Qt menu opened from
                # the keyboard).
                self.shell.key("Down")
            elif not menus:
                # Pressed again only while no menu stands: pressed over a menu, the key closes it
                # and opens it anew.
                self.shell.key(self.compositor.menu_key, menu_shown if self.shell.menu_key_held else None)
            pressed[0] = time.monotonic()
            return False

        def moved(seen):
            return lambda: self.highlighted_entries(seen)

        wait_for("an entry of the context menu highlighted", menu_open)
        for title in (COMPRESS, entry):
            for _ in range(40):
                current = wait_for("the highlighted entry read", self.highlighted_entries)[-1]
                if current == title:
                    break
                seen = len(self.highlighted)
                self.shell.key("Down")
                wait_for(f"the highlight to move towards {title}", moved(seen))
            else:
                raise Failure(f"{title} cannot be reached: the highlight stays on {current!r}")
            if title == COMPRESS:
                seen = len(self.highlighted)
                self.shell.key("Right")
                wait_for(f"{COMPRESS} to open", moved(seen))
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


def check_dialog(session, folder, native=False):
    """Custom Size: the dialog comes focused, takes "5" and Return, and leaves no launch pending;
    native, the host runs as a Wayland client and spends the file manager's token."""
    process, app = session.open_file_manager(folder, "clip.mp4", without_x11=native)
    try:
        chosen = session.choose(app, "Custom Size…")
        dialog = wait_for("the options dialog", lambda: session.host_window("Quillon"))
        log(f"  dialog after {time.monotonic() - chosen:.2f} s: {describe([dialog])}")
        if dialog["x11"] == native:
            raise Failure(f"the dialog is {'an X11' if native else 'a Wayland'} window: {describe([dialog])}")
        wait_for("the dialog focused", lambda: (session.host_window("Quillon") or {}).get("focused"))
        # A launch that no window ends stays pending until the compositor gives up on it
        # (mutter: 15 s), with a busy pointer all that time.
        if session.shell.pending_launches() is None:
            log("  launches pending in the compositor: not shown")
        else:
            wait_for("no launch pending in the compositor", lambda: session.shell.pending_launches() == [], limit=5)
            log(f"  no launch pending {time.monotonic() - chosen:.2f} s after the choice")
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
    "dialog-native": lambda session, folder: check_dialog(session, folder, native=True),
    "progress": check_progress,
    "progress-elsewhere": lambda session, folder: check_progress(session, folder, elsewhere=True),
}


def main():
    compositor, file_manager, extension_dir, module, work = sys.argv[1:6]
    try:
        session = Session(compositor, file_manager, extension_dir, module, work)
    except Failure as failure:
        log(f"FAIL: {failure}")
        return 1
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
                log("  windows: " + describe(session.windows_at_end))
                with open(os.path.join(work, "file-manager.log"), errors="replace") as fm_log:
                    log("  the file manager's last lines:\n" + "".join(fm_log.readlines()[-15:]))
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
