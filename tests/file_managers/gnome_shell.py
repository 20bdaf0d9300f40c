"""GNOME Shell as the compositor test sees it: its windows, focus, stacking and pending launches
through its Eval call, and its keyboard through mutter's remote desktop."""

import json

from gi.repository import Gio, GLib

from desktop_testing.keyboard import press
from desktop_testing.waiting import Failure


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
        return {"DISPLAY": self.eval("GLib.getenv('DISPLAY')")}

    def eval(self, script):
        """Runs script inside the shell's D-Bus module: it sees that module's names (Main,
        GLib, Shell), which GNOME Shell 43 imports as legacy modules and 45 and later as ES
        modules, where imports.ui is gone."""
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
                return !main.layoutManager._startingUp && !main.overview.visible; })(Main)""")
        except (GLib.Error, Failure):
            return False

    def start_keyboard(self):
        reply = self.bus.call_sync("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                                   "org.gnome.Mutter.RemoteDesktop", "CreateSession", None,
                                   GLib.VariantType("(o)"), Gio.DBusCallFlags.NONE, 10000, None)
        self.keyboard = reply.unpack()[0]
        self.session_call("Start", None)
        # mutter adds the session's keyboard to the seat at its first key, and an application
        # that has not yet bound that new keyboard misses that key: GNOME Files then took the
        # test's shift+F10 for a bare F10 and opened its main menu. A lone shift now, before
        # any application starts.
        self.key("shift")

    def session_call(self, method, arguments):
        self.bus.call_sync("org.gnome.Mutter.RemoteDesktop", self.keyboard, "org.gnome.Mutter.RemoteDesktop.Session",
                           method, arguments, None, Gio.DBusCallFlags.NONE, 10000, None)

    def key(self, combination, held=None):
        press(combination, lambda code, pressed: self.session_call("NotifyKeyboardKeycode",
                                                                   GLib.Variant("(ub)", (code, pressed))), held)

    def windows(self):
        """The windows, bottom to top."""
        return self.eval("""global.display.sort_windows_by_stacking(
            global.display.list_all_windows()).map(w => ({
              id: w.get_id(), title: w.get_title(), wmClass: w.get_wm_class(), x11: w.get_client_type() == 1,
              focused: w.has_focus(), decorated: w.decorated, shown: w.showing_on_its_workspace(),
              frame: (r => [r.x, r.y, r.width, r.height])(w.get_frame_rect())}))""")

    # Meta.WindowType's dropdown and popup menu (an xdg_popup is the one, an X11 menu the
    # other), by number: Eval does not see Meta.
    MENU_TYPES = (9, 10)

    # mutter takes the grab of a popup opened from the keyboard only while the key that opened
    # it is still down. Turned down, GTK 4.18 maps the popup again with the key's release and
    # mutter takes that grab, but GTK never draws that popup: a 0x0 menu holds the keyboard,
    # highlights nothing, and refuses every menu after it ("Tried to map a grabbing popup with
    # a non-top most parent").
    menu_key_held = True

    def menus(self):
        """Each menu window, true where it holds the keyboard."""
        return self.eval(f"""global.display.list_all_windows()
            .filter(w => {list(self.MENU_TYPES)}.includes(w.get_window_type())).map(w => w.has_focus())""")

    def pending_launches(self):
        # The shell's own list of the display's startup sequences (mutter's is not introspected).
        return self.eval("Shell.WindowTracker.get_default().get_startup_sequences().map(s => s.get_id())")

    def activate(self, title):
        self.eval(f"""global.display.list_all_windows().filter(w => w.get_title() == {json.dumps(title)})
            .forEach(w => w.activate(global.display.get_current_time_roundtrip()))""")
