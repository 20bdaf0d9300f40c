"""KWin as the compositor test sees it: its windows, focus and stacking through its scripting, and
its keyboard through its fake input, spoken on the Wayland socket itself."""

import json
import os
import secrets
import shutil
import socket
import struct

from gi.repository import Gio, GLib

from desktop_testing.keyboard import press
from desktop_testing.waiting import Failure, wait_for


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


# What a script body may call for the windows, the active one and whether one is XWayland's, in
# the words of the KWin it runs in: KWin 6 calls clients windows (windowList, activeWindow) and
# gives scripts no X11 window id, only the class of the window's object (X11Window).
WINDOW_FUNCTIONS = """
  var kwin6 = typeof workspace.windowList == "function";
  function windows() { return kwin6 ? workspace.windowList() : workspace.clientList(); }
  function activeWindow() { return kwin6 ? workspace.activeWindow : workspace.activeClient; }
  function activate(w) { if (kwin6) workspace.activeWindow = w; else workspace.activeClient = w; }
  function isX11(w) { return kwin6 ? String(w).indexOf("KWin::X11Window(") == 0 : w.windowId > 0; }
"""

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
            script.write(f"""(function () {{{WINDOW_FUNCTIONS}
  var answer = (function () {{ {body} }})();
  callDBus({json.dumps(self.bus.get_unique_name())}, "/org/quillon/Probe", "org.quillon.Probe", "Report",
           {json.dumps(question)}, JSON.stringify(answer === undefined ? null : answer));
}})();
""")
        self.scripting("loadScript", GLib.Variant("(ss)", (path, question)), "(i)")
        self.scripting("start", None)
        try:
            wait_for(f"the compositor to run {question}", lambda: question in self.answers, limit=60)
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

    menu_key_held = False  # a Qt menu opens on the key's press

    def key(self, combination, held=None):
        press(combination, self.keyboard.key, held)
        self.keyboard.roundtrip()

    def windows(self):
        """The windows, bottom to top."""
        return self.eval("""
            var found = windows().filter(function (w) { return w.normalWindow || w.dialog || w.utility; });
            found.sort(function (a, b) { return a.stackingOrder - b.stackingOrder; });
            return found.map(function (w) {
              var r = w.frameGeometry;
              return {id: String(w.internalId), title: w.caption, wmClass: w.resourceClass,
                      x11: isX11(w), focused: activeWindow() === w, decorated: !w.noBorder,
                      shown: !w.minimized, frame: [r.x, r.y, r.width, r.height]};
            });""")

    def pending_launches(self):
        return None  # KWin tells no one of its startup feedback

    def menus(self):
        """Each menu window; KWin gives a shown popup the keyboard."""
        return self.eval("return windows().filter(function (w) { return w.popupWindow; }).map(function () { return true; });")

    def activate(self, title):
        self.eval(f"""windows().forEach(function (w) {{
            if (w.caption == {json.dumps(title)}) activate(w); }});""")
