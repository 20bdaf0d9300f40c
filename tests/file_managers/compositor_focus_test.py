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
import secrets
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time
from dataclasses import dataclass, field

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

from file_manager_menu_test import (COMPRESS, ITEM_ROLES, Failure, children, find, log,  # noqa: E402
                                    make_file, mount_empty_folder, wait_for)

# Linux input key codes, which the compositor's virtual keyboard reads through its keymap (US).
KEYCODES = {"shift": 42, "ctrl": 29, "F10": 68, "Down": 108, "Right": 106, "Return": 28, "Escape": 1,
            "a": 30, "c": 46, "5": 6, "Menu": 127}
SKIPPED = 77


class GnomeShell:
    """The compositor's own view: windows, focus, stacking, pending launches, and its keyboard."""

    own_titles = {"gnome-shell"}  # its own window, there before any case and after it

    @staticmethod
    def command(work):
        """The command line, and the sockets it is handed."""
        return ["gnome-shell", "--wayland", "--headless", "--virtual-monitor", "1280x800", "--unsafe-mode"], []

    def __init__(self, bus, work):
        self.bus = bus
        self.keyboard = None

    def x11_environment(self):
        """XWayland's display, which the host prefers; its key the host finds in the runtime folder."""
        return {"DISPLAY": self.eval("imports.gi.GLib.getenv('DISPLAY')")}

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
        # The shell's own list of the display's startup sequences (mutter's is not introspected).
        return self.eval("imports.gi.Shell.WindowTracker.get_default().get_startup_sequences().map(s => s.get_id())")

    def activate(self, title):
        self.eval(f"""global.display.list_all_windows().filter(w => w.get_title() == {json.dumps(title)})
            .forEach(w => w.activate(global.display.get_current_time_roundtrip()))""")


class WaylandFakeKeyboard:
    """KWin's fake input (org_kde_kwin_fake_input), spoken on the Wayland socket itself: the
    keys reach Wayland clients as the user's would, where XTest reaches only XWayland's."""

    INTERFACE = "org_kde_kwin_fake_input"
    KEYBOARD_SINCE = 4  # the version that brought keyboard_key

    def __init__(self, path):
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.connect(path)
        self.next_id = 2  # 1 is the display
        registry = self.new_id()
        self.send(1, 1, self.uint(registry))  # wl_display.get_registry
        offered = {}

        def on_global(sender, opcode, payload):
            if sender == registry and opcode == 0:
                name, = struct.unpack_from("=I", payload)
                interface, at = self.read_string(payload, 4)
                offered[interface] = (name, struct.unpack_from("=I", payload, at)[0])

        self.roundtrip(on_global)
        if offered.get(self.INTERFACE, (0, 0))[1] < self.KEYBOARD_SINCE:
            raise Failure(f"the compositor offers no {self.INTERFACE} with keys: {offered.get(self.INTERFACE)}")
        self.device = self.new_id()
        self.send(registry, 0, self.uint(offered[self.INTERFACE][0]) + self.string(self.INTERFACE)
                  + self.uint(self.KEYBOARD_SINCE) + self.uint(self.device))  # wl_registry.bind
        self.send(self.device, 0, self.string("Quillon test") + self.string("keys for the file manager"))
        self.roundtrip()

    def key(self, code, pressed):
        self.send(self.device, 10, self.uint(code) + self.uint(1 if pressed else 0))  # keyboard_key

    def roundtrip(self, on_event=None):
        """Waits until the compositor has handled everything sent so far."""
        callback = self.new_id()
        self.send(1, 0, self.uint(callback))  # wl_display.sync
        while True:
            sender, opcode, payload = self.read_event()
            if sender == 1 and opcode == 0:  # wl_display.error
                message, _ = self.read_string(payload, 8)
                raise Failure(f"the compositor refused the fake input: {message}")
            if sender == callback and opcode == 0:
                return
            if on_event:
                on_event(sender, opcode, payload)

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def send(self, target, opcode, arguments):
        self.socket.sendall(struct.pack("=II", target, (8 + len(arguments)) << 16 | opcode) + arguments)

    def read_event(self):
        sender, size_opcode = struct.unpack("=II", self.receive(8))
        return sender, size_opcode & 0xffff, self.receive((size_opcode >> 16) - 8)

    def receive(self, size):
        data = b""
        while len(data) < size:
            chunk = self.socket.recv(size - len(data))
            if not chunk:
                raise Failure("the compositor closed the Wayland connection")
            data += chunk
        return data

    @staticmethod
    def uint(value):
        return struct.pack("=I", value)

    @staticmethod
    def string(text):
        data = text.encode() + b"\0"
        return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)

    @staticmethod
    def read_string(payload, at):
        length, = struct.unpack_from("=I", payload, at)
        return payload[at + 4:at + 4 + length - 1].decode(), at + 4 + length + (-length % 4)


PROBE_INTERFACE = """<node><interface name="org.quillon.Probe">
  <method name="Report"><arg type="s" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>"""


class KWin:
    """The compositor's own view through its scripting (a script per question, which calls
    back over the session bus with the answer), and its keyboard through its fake input."""

    own_titles = set()

    @staticmethod
    def command(work):
        """The command line, and the sockets it is handed."""
        # The binary carries a file capability, which a process in a user namespace may not
        # take on: a copy without it runs.
        binary = os.path.join(work, "kwin_wayland")
        shutil.copy(shutil.which("kwin_wayland"), binary)
        # As Plasma's session starts it: XWayland's sockets and key made beforehand, so that
        # the applications get XAUTHORITY as on the desktop.
        sockets = []
        for address in ("\0/tmp/.X11-unix/X0", "/tmp/.X11-unix/X0"):
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            listener.bind(address)
            listener.listen()
            sockets.append(listener)
        authority = os.path.join(work, "xauthority")
        with open(authority, "wb") as key:
            # One entry for any host (FamilyWild), display 0: address, display, name, cookie.
            key.write(struct.pack(">H", 0xffff) + b"".join(struct.pack(">H", len(part)) + part for part in (
                b"", b"0", b"MIT-MAGIC-COOKIE-1", secrets.token_bytes(16))))
        # Started applications get the session's environment: one that writes it down tells
        # it to the test.
        return [binary, "--virtual", "--xwayland", "--no-lockscreen", "--width", "1280", "--height", "800",
                "--socket", "wayland-0", *[argument for listener in sockets
                                           for argument in ("--xwayland-fd", str(listener.fileno()))],
                "--xwayland-display", ":0", "--xwayland-xauthority", authority,
                f"sh -c 'env > {work}/compositor-environment.partial && "
                f"mv {work}/compositor-environment.partial {work}/compositor-environment'"], sockets

    def __init__(self, bus, work):
        self.bus = bus
        self.work = work
        self.keyboard = None
        self.asked = 0
        self.answers = {}
        self.bus.register_object("/org/quillon/Probe", Gio.DBusNodeInfo.new_for_xml(PROBE_INTERFACE).interfaces[0],
                                 self.on_answer, None, None)

    def on_answer(self, connection, sender, path, interface, method, parameters, invocation):
        question, answer = parameters.unpack()
        self.answers[question] = answer
        invocation.return_value(None)

    def scripting(self, method, arguments, reply_type=None):
        return self.bus.call_sync("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", method, arguments,
                                  GLib.VariantType(reply_type) if reply_type else None, Gio.DBusCallFlags.NONE,
                                  10000, None)

    def eval(self, body):
        """Runs the body of a script function in the compositor and returns what it returns."""
        self.asked += 1
        question = f"quillon_probe_{self.asked}"
        path = os.path.join(self.work, question + ".js")
        with open(path, "w") as script:
            script.write(f"""(function () {{
  var answer = (function () {{ {body} }})();
  callDBus({json.dumps(self.bus.get_unique_name())}, "/org/quillon/Probe", "org.quillon.Probe", "Report",
           {json.dumps(question)}, JSON.stringify(answer === undefined ? null : answer));
}})();
""")
        self.scripting("loadScript", GLib.Variant("(ss)", (path, question)), "(i)")
        self.scripting("start", None)
        try:
            wait_for(f"the compositor to run {question}", lambda: question in self.answers, limit=10)
        finally:
            self.scripting("unloadScript", GLib.Variant("(s)", (question,)), "(b)")
        return json.loads(self.answers.pop(question))

    def environment(self):
        path = os.path.join(self.work, "compositor-environment")
        if not os.path.exists(path):
            return None
        with open(path) as listing:
            return dict(line.rstrip("\n").split("=", 1) for line in listing if "=" in line)

    def ready(self):
        """Scripts answer, and the applications' environment is out (XWayland has started)."""
        try:
            return self.environment() is not None and self.eval("return true;")
        except (GLib.Error, Failure):
            return False

    def x11_environment(self):
        environment = self.environment()
        return {name: environment[name] for name in ("DISPLAY", "XAUTHORITY") if environment.get(name)}

    def start_keyboard(self):
        self.keyboard = WaylandFakeKeyboard(os.path.join(os.environ["XDG_RUNTIME_DIR"], "wayland-0"))

    def key(self, combination):
        """Presses the keys of "shift+F10" in order and lets them go in reverse."""
        names = combination.split("+")
        for name in names:
            self.keyboard.key(KEYCODES[name], True)
        for name in reversed(names):
            self.keyboard.key(KEYCODES[name], False)
        self.keyboard.roundtrip()

    def windows(self):
        """The windows, bottom to top."""
        return self.eval("""
            var found = workspace.clientList().filter(function (w) { return w.normalWindow || w.dialog || w.utility; });
            found.sort(function (a, b) { return a.stackingOrder - b.stackingOrder; });
            return found.map(function (w) {
              var r = w.frameGeometry;
              return {id: String(w.internalId), title: w.caption, wmClass: w.resourceClass,
                      x11: w.windowId > 0, focused: workspace.activeClient === w, decorated: !w.noBorder,
                      shown: !w.minimized, frame: [r.x, r.y, r.width, r.height]};
            });""")

    def pending_launches(self):
        return None  # KWin tells no one of its startup feedback

    def menu_shown(self):
        return self.eval("return workspace.clientList().some(function (w) { return w.popupWindow; });")

    def activate(self, title):
        self.eval(f"""workspace.clientList().forEach(function (w) {{
            if (w.caption == {json.dumps(title)}) workspace.activeClient = w; }});""")


@dataclass
class Compositor:
    shell: type            # the compositor's own view
    file_manager: list     # started with the file to select appended
    menu_key: str
    window_title: str = "{}"  # the file manager's window for a folder of this name
    menu_opens_unhighlighted: bool = False  # its context menu needs a Down to highlight an entry
    # What the desktop's session gives its applications.
    env: dict = field(default_factory=dict)
    # Only for the compositor itself.
    compositor_env: dict = field(default_factory=dict)


COMPOSITORS = {
    "gnome-shell": Compositor(GnomeShell, ["nautilus", "--new-window", "--select"], "shift+F10"),
    # Plasma's session names itself; Qt 5 takes its Wayland platform from that.
    "kwin_wayland": Compositor(KWin, ["dolphin", "--new-window", "--select"], "Menu", "{} \u2014 Dolphin", True,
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
        self.env.update(self.compositor.env)
        self.shell_log = open(os.path.join(work, "compositor.log"), "w")
        started = time.monotonic()
        command, sockets = self.compositor.shell.command(work)
        self.spawn(command, stdout=self.shell_log, stderr=subprocess.STDOUT,
                   env=dict(self.env, **self.compositor.compositor_env), pass_fds=[s.fileno() for s in sockets])
        for listener in sockets:
            listener.close()
        self.shell = self.compositor.shell(Gio.bus_get_sync(Gio.BusType.SESSION), work)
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
        self.env.update(self.shell.x11_environment())
        log(f"  XWayland for the applications: {self.shell.x11_environment()}")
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
        highlighted = self.highlighted
        highlighted.clear()
        pressed = [0.0]

        def menu_open():
            if highlighted:
                return True
            if self.compositor.menu_opens_unhighlighted and self.shell.menu_shown():
                # A Qt menu opened from the keyboard highlights no entry of its own.
                if time.monotonic() - pressed[0] > 2:
                    self.shell.key("Down")
                    pressed[0] = time.monotonic()
                return False
            # The first keys after the window takes the focus can go unseen: asked again
            # every two seconds until the menu shows.
            if time.monotonic() - pressed[0] > 2:
                self.shell.key(self.compositor.menu_key)
                pressed[0] = time.monotonic()
            return False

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
