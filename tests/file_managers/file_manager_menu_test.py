#!/usr/bin/python3
"""Drives a real file manager: selects generated files, opens the context menu with the
keyboard, reads it through the accessibility tree, chooses an entry with the keyboard and
checks the action URL that a stand-in host receives.

Runs as the first process of a private mount and process namespace inside a private
session bus (see file_manager_menu_test.sh): the tmpfs mounts it makes are seen by nobody
else, and every process it leaves behind ends with the namespace.

A case in German runs the file manager with LANGUAGE=de and a German locale that the build
made (LOCPATH): our entries come from the bundle's catalog, the file manager's own from its
catalog, which our module must leave alone. The Japanese and Russian cases do the same in GNOME
Files and Dolphin, and expect what the catalogs say: ours from the bundle, the file manager's
own Rename entry from its own.

  file_manager_menu_test.py FILE_MANAGER MODULE EXTENSION_DIR PICTURES_DIR LOCALES_DIR
"""

import gettext
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse
from dataclasses import dataclass, field

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

from desktop_testing.accessibility import ITEM_ROLES, MENU_ROLES, accessible_name, children, find, states  # noqa: E402
from desktop_testing.files import make_file, mount_empty_folder  # noqa: E402
from desktop_testing.waiting import Failure, log, wait_for  # noqa: E402

CONVERT_VIDEO = "Extract Audio As…"
CONVERT_AUDIO = "Convert Audio To…"
CONVERT_MIXED = "Convert to Audio…"
COMPRESS = "Compress Video"
OUR_TITLES = {CONVERT_VIDEO, CONVERT_AUDIO, CONVERT_MIXED, COMPRESS}
SEPARATOR = "---"
CONVERT_ENTRIES = ["MP3", "M4A", "WAV"]
COMPRESS_ENTRIES = ["Quick Compress", SEPARATOR, "Under 10 MB", "Under 20 MB", "Under 50 MB", "Under 100 MB",
                    "Custom Size…"]
RENAME = "Rename"  # in the file manager's own entry

# The file manager's own entry as a German desktop shows it; in other languages it is read from
# the file manager's catalog (FileManager.rename).
FILE_MANAGER_TITLES = {"de": {RENAME: "Umbenennen"}}

# The locale of each case's language, made by the build (LOCPATH).
LOCALES = {"de": "de_DE.UTF-8", "ja": "ja_JP.UTF-8", "ru": "ru_RU.UTF-8"}


@dataclass
class FileManager:
    command: list          # started with the folder appended
    menu_key: str          # the key that opens the context menu of the selection
    env: dict = field(default_factory=dict)
    click_into_view: bool = False  # its view has no keyboard focus when the window opens
    # Qt 5 keeps one accessible per action: an action that is also in a menu never shown
    # (Cut, Rename… from the main window's menus) reads as hidden in the context menu too.
    menu_item_states_reliable: bool = True
    folders_offered: bool = True  # its module offers its entries for a selected folder
    # Its menus show the compression menu's separator (or a dash that cannot be chosen).
    separator_shown: bool = True
    # (text domain, text) of its own Rename entry, for the cases in other languages: the first
    # whose catalog is installed.
    rename: tuple = ()


FILE_MANAGERS = {
    "nautilus": FileManager(["nautilus", "--new-window"], "shift+F10", env={"GSK_RENDERER": "cairo"},
                            click_into_view=True, rename=(("nautilus", "Rena_me…"),)),
    "nemo": FileManager(["nemo"], "shift+F10"),
    "caja": FileManager(["caja", "--no-desktop"], "shift+F10"),
    # Thunar 4.18 would let a dash stand-in be chosen: its module shows none.
    "thunar": FileManager(["thunar"], "shift+F10", separator_shown=False),
    "dolphin": FileManager(["dolphin", "--new-window"], "Menu",
                           env={"QT_ACCESSIBILITY": "1", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"},
                           menu_item_states_reliable=False,
                           # KIO gives a module the same call for a folder's background as for a
                           # selected folder: the module asks for files only.
                           folders_offered=False,
                           # KDE's standard action, from the Frameworks' catalog: KF6 (Dolphin
                           # 24 and later) or KF5.
                           rename=(("kconfigwidgets6", "&Rename…"), ("kconfigwidgets5", "&Rename..."))),
}


@dataclass
class Case:
    name: str
    files: list                       # names in the case's folder; a trailing "/" makes a folder
    titles: list                      # our top-level entries, in order
    choose: tuple = ()                # (submenu, entry) chosen with the keyboard
    hands: tuple = ()                 # (action, [names in the folder that go to the host])
    language: str = ""                # "de": the whole session in German; titles above stay English
    token: bool = False               # the host is started with a startup notification id
    file_managers: tuple = ()         # the file managers it runs in; none named: all

    catalogs = ""  # the folder of our compiled catalogs, set by the session

    def shown(self, title):
        """A title as the case's language shows it: ours as the catalogs in the session's bundle
        (which the module reads too) have it, the file manager's own German entry as written above."""
        if not self.language:
            return title
        if title in FILE_MANAGER_TITLES.get(self.language, {}):
            return FILE_MANAGER_TITLES[self.language][title]
        return gettext.translation("quillon", Case.catalogs, [self.language]).gettext(title)


CASES = [
    Case("video", ["clip one.mp4"], [CONVERT_VIDEO, COMPRESS], (COMPRESS, "Under 20 MB"),
         ("compress20", ["clip one.mp4"])),
    Case("upper-case", ["clip.MOV"], [CONVERT_VIDEO, COMPRESS], (CONVERT_VIDEO, "MP3"),
         ("convertToMP3", ["clip.MOV"])),
    Case("audio", ["song.mp3"], [CONVERT_AUDIO], (CONVERT_AUDIO, "WAV"),
         ("convertToWAV", ["song.mp3"])),
    Case("mixed", ["clip.mp4", "notes.txt"], [CONVERT_VIDEO, COMPRESS], (COMPRESS, "Quick Compress"),
         ("compressQuick", ["clip.mp4"])),
    # Only the options dialog may take the focus: its host alone gets the click's token.
    Case("custom", ["clip.mp4"], [CONVERT_VIDEO, COMPRESS], (COMPRESS, "Custom Size…"),
         ("compressCustom", ["clip.mp4"]), token=True),
    Case("text", ["notes.txt"], []),
    # A folder counts by its name, as a file does: no file-system test is made.
    Case("folder", ["clip.mp4/"], [CONVERT_VIDEO, COMPRESS]),
    Case("german", ["clip one.mp4"], [CONVERT_VIDEO, COMPRESS], (COMPRESS, "Under 50 MB"),
         ("compress50", ["clip one.mp4"]), language="de"),
    # Scripts other than the Latin alphabet, in a GTK 4 and a Qt file manager.
    Case("japanese", ["clip one.mp4"], [CONVERT_VIDEO, COMPRESS], (COMPRESS, "Under 20 MB"),
         ("compress20", ["clip one.mp4"]), language="ja", file_managers=("nautilus", "dolphin")),
    Case("russian", ["clip one.mp4"], [CONVERT_VIDEO, COMPRESS], (CONVERT_VIDEO, "M4A"),
         ("convertToM4A", ["clip one.mp4"]), language="ru", file_managers=("nautilus", "dolphin")),
]

STAND_IN_HOST = """#!/bin/sh
# Records its arguments and standard input, then stays until the test lets it go, so
# that a file manager waiting for its host would be caught hanging.
here=$(dirname "$0")/../..
{ printf 'ARG %s\\n' "$@"
  printf 'TOKEN %s=%s\\n' DESKTOP_STARTUP_ID "${DESKTOP_STARTUP_ID-}" XDG_ACTIVATION_TOKEN "${XDG_ACTIVATION_TOKEN-}"
  cat; } > "$here/host-record.partial" && mv "$here/host-record.partial" "$here/host-record"
read -r _ < "$here/host-release"
"""


def is_separator(accessible):
    role = accessible.get_role_name()
    # The GLib file managers' APIs have no separator: the modules add a dash instead.
    return role == "separator" or (role in ITEM_ROLES and accessible_name(accessible) == "\u2014")


def separator_entry(accessible):
    """A separator; a dash that can be chosen reads as one, which no expected menu holds."""
    if accessible.get_role_name() != "separator" and "sensitive" in states(accessible):
        return Entry(SEPARATOR + " (can be chosen)")
    return Entry(SEPARATOR)


@dataclass
class Entry:
    title: str
    entries: list = None  # a submenu's entries


def read_menu(menu, skip_hidden=True):
    """The visible entries of an open menu, submenus with their entries; and whether the
    submenus are still to be read, each once it is open (Session.read_submenu).

    GTK 3 and Qt nest a submenu as a menu inside its entry; GTK 4 lays a popover menu out
    as stacked pages, the first the menu itself, each other one headed by its submenu's
    title. GTK 4.8 lists every page, each named GtkStackPage; GTK 4.18 lists the pages
    unnamed and the entries of the page shown only."""
    pages = find(menu, lambda a: a.get_child_count() > 0 and all(
        c.get_name() == "GtkStackPage" for c in children(a)))
    if not pages and not any(is_separator(c) or c.get_role_name() in ITEM_ROLES | MENU_ROLES
                             for c in children(menu)):
        return flat_entries(menu), True
    if pages:
        page_list = list(children(pages))
        top = flat_entries(page_list[0])
        submenus = {}
        for page in page_list[1:]:
            page_entries = flat_entries(page)
            if page_entries:
                submenus[page_entries[0].title] = page_entries[1:]
        for entry in top:
            entry.entries = submenus.get(entry.title)
        return top, False
    return nested_entries(menu, skip_hidden), False


def flat_entries(accessible):
    found = []
    for child in children(accessible):
        if is_separator(child):
            found.append(separator_entry(child))
        elif child.get_role_name() in ITEM_ROLES:
            found.append(Entry(accessible_name(child)))
        else:
            found.extend(flat_entries(child))
    return found


def nested_entries(menu, skip_hidden):
    found = []
    for child in children(menu):
        role = child.get_role_name()
        if skip_hidden and "visible" not in states(child):
            continue
        if is_separator(child):
            found.append(separator_entry(child))
        elif role in MENU_ROLES:
            found.append(Entry(accessible_name(child), nested_entries(child, skip_hidden)))
        elif role in ITEM_ROLES:
            submenu = next((c for c in children(child) if c.get_role_name() in MENU_ROLES), None)
            found.append(Entry(accessible_name(child), nested_entries(submenu, skip_hidden) if submenu else None))
    return found


def listing(entries, indent=""):
    lines = []
    for entry in entries:
        lines.append(indent + entry.title)
        if entry.entries is not None:
            lines.extend(listing(entry.entries, indent + "  "))
    return lines


def action_url_items(url):
    """Host and query items of an action URL; a "+" stays a "+"."""
    parts = urllib.parse.urlsplit(url)
    items = [tuple(urllib.parse.unquote(text) for text in pair.split("=", 1)) for pair in parts.query.split("&")]
    return parts.scheme, parts.netloc, items


class Session:
    """One display with a window manager, and what the cases share."""

    def __init__(self, name, module, extension_dir, pictures, locales):
        self.name = name
        self.file_manager = FILE_MANAGERS[name]
        self.pictures = pictures
        self.locales = locales
        self.work = tempfile.mkdtemp(prefix=f"quillon-{name}-")
        self.processes = []
        self.highlighted = None  # the menu item that the keyboard last moved to

        # /tmp is the namespace's own (file_manager_menu_test.sh): the X server's socket goes there.
        os.makedirs("/tmp/.X11-unix", exist_ok=True)
        os.chmod("/tmp/.X11-unix", 0o1777)
        self.bundle = os.path.join(self.work, "Quillon.app")
        extension = os.path.join(self.bundle, "Contents/PlugIns/QuillonExtension.appex/Contents/MacOS")
        os.makedirs(extension)
        os.makedirs(os.path.join(self.bundle, "Contents/MacOS"))
        shutil.copy(module, extension)
        # The catalogs, where the module finds them: in the bundle it belongs to.
        built_bundle = os.path.dirname(os.path.realpath(module))
        for _ in range(5):
            built_bundle = os.path.dirname(built_bundle)
        shutil.copytree(os.path.join(built_bundle, "Contents/Resources/locale"),
                        os.path.join(self.bundle, "Contents/Resources/locale"))
        Case.catalogs = os.path.join(self.bundle, "Contents/Resources/locale")
        host = os.path.join(self.bundle, "Contents/MacOS/Quillon")
        with open(host, "w") as out:
            out.write(STAND_IN_HOST)
        os.chmod(host, 0o755)
        self.record = os.path.join(self.bundle, "host-record")
        self.release = os.path.join(self.bundle, "host-release")
        os.mkfifo(self.release)
        # The file manager loads only our module: the folder is an empty tmpfs with a link in it.
        mount_empty_folder(extension_dir, self.work)
        os.symlink(os.path.join(extension, os.path.basename(module)),
                   os.path.join(extension_dir, os.path.basename(module)))

        # HOME and the XDG folders are private already (file_manager_menu_test.sh).
        self.env = dict(os.environ, GSETTINGS_BACKEND="memory", **self.file_manager.env)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.start_display()
        os.environ.update(self.env)  # this process is an accessibility client of the same display
        # The accessibility bus is started on demand by the session bus, with the bus's
        # environment: given the display, it posts its address on the display's root window
        # as on a desktop, which is where Qt 5 looks first. Qt's other way, asking the session
        # bus, leaves Dolphin off the accessibility bus now and then.
        Gio.bus_get_sync(Gio.BusType.SESSION).call_sync(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "UpdateActivationEnvironment",
            GLib.Variant("(a{ss})", ({"DISPLAY": self.env["DISPLAY"]},)), None, Gio.DBusCallFlags.NONE, -1)

        self.listener = Atspi.EventListener.new(self.on_state_changed)
        self.listener.register("object:state-changed:focused")
        self.listener.register("object:state-changed:selected")

    def start_display(self):
        read_end, write_end = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                    "-nolock", "-noreset"], pass_fds=[write_end])
        os.close(write_end)
        with os.fdopen(read_end) as display:
            self.env["DISPLAY"] = ":" + display.readline().strip()
        self.spawn(["openbox", "--sm-disable"])

    def spawn(self, command, **options):
        process = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL, **options)
        self.processes.append(process)
        return process

    def close(self):
        for process in reversed(self.processes):
            process.terminate()
            process.wait()
        shutil.rmtree(self.work, ignore_errors=True)

    def on_state_changed(self, event):
        try:
            # GTK 3 gives an entry that holds a submenu the role of a menu, named as the entry;
            # the pop-up menu itself has no name.
            role = event.source.get_role_name()
            if event.detail1 and (role in ITEM_ROLES or role in MENU_ROLES and accessible_name(event.source)):
                self.highlighted = event.source
        except GLib.Error:
            pass  # an entry of a menu that has closed since

    def key(self, *keys):
        subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], env=self.env, check=True)

    def screenshot(self, case, suffix=""):
        os.makedirs(self.pictures, exist_ok=True)
        path = os.path.join(self.pictures, f"{self.name}-{case.name}{suffix}.png")
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True)
        log(f"  picture {path}")

    def application(self, pid):
        desktop = Atspi.get_desktop(0)
        for app in children(desktop):
            if app.get_process_id() == pid and app.get_child_count() > 0:
                return app
        return None

    def own_entry(self, case):
        """The start of the file manager's own Rename entry as the case's language shows it."""
        if case.language in ("", "de"):
            return case.shown(RENAME)
        translated = next((gettext.translation(domain, "/usr/share/locale", [case.language]).gettext(text)
                           for domain, text in self.file_manager.rename
                           if gettext.find(domain, "/usr/share/locale", [case.language])), None)
        if translated is None:
            raise Failure(f"no catalog of {[domain for domain, _ in self.file_manager.rename]} in {case.language}")
        # Without its mnemonic ("名前を変更(_M)…", "&Переименовать...") or what follows the name.
        return re.split(r"…|\.\.\.", re.sub(r"\([_&]\w\)|[_&]", "", translated))[0].strip()

    # --- one case ---------------------------------------------------------------------------
    def run(self, case):
        if case.file_managers and self.name not in case.file_managers:
            return
        log(f"{self.name}: {case.name}")
        folder = os.path.join(self.work, "files", case.name)
        os.makedirs(folder)
        for name in case.files:
            if name.endswith("/"):
                os.makedirs(os.path.join(folder, name))
            else:
                make_file(os.path.join(folder, name))
        log_path = os.path.join(self.work, f"{case.name}.log")
        env = self.env
        if case.language:
            env = dict(self.env, LANG=LOCALES[case.language], LANGUAGE=case.language, LOCPATH=self.locales)
            env.pop("LC_ALL", None)
        with open(log_path, "w") as fm_log:
            process = subprocess.Popen(self.file_manager.command + [folder], env=env, stdin=subprocess.DEVNULL,
                                       stdout=fm_log, stderr=subprocess.STDOUT)
        try:
            try:
                app = wait_for("the file manager on the accessibility bus", lambda: self.application(process.pid))
            except Failure:
                seen = [(a.get_name(), a.get_process_id()) for a in children(Atspi.get_desktop(0))]
                raise Failure(f"process {process.pid} is not among the applications on the bus: {seen}")
            wait_for("its window", lambda: find(app, lambda a: a.get_role_name() == "frame"
                                                 and os.path.basename(folder) in (a.get_name() or "")))
            self.select_all(app, case)
            menu = self.open_menu()
            entries, submenus_unread = read_menu(menu, self.file_manager.menu_item_states_reliable)
            ours = [entry for entry in entries if entry.title in {case.shown(title) for title in OUR_TITLES}]
            if submenus_unread:
                for entry in ours:
                    entry.entries = self.read_submenu(menu, entry.title)
                # Back to the menu as it opens, its first entry highlighted.
                self.close_menu()
                self.open_menu()
            log("  menu:\n    " + "\n    ".join(listing(entries)))
            # The file manager's own entry in the case's language: a module that took over the
            # process's text domain would leave it in English. Thunar 4.20 offers "Bulk Rename..."
            # for more than one file.
            own = self.own_entry(case)
            if not own or not any(own in entry.title for entry in entries):
                raise Failure(f"this is not the menu of the selected items, or not in its language: "
                              f"no entry holds {own!r}")
            titles = [case.shown(title) for title in case.titles]
            if not self.file_manager.folders_offered and any(name.endswith("/") for name in case.files):
                titles = []
            if [entry.title for entry in ours] != titles:
                raise Failure(f"our entries are {[entry.title for entry in ours]}, expected {titles}")
            compress_entries = [case.shown(title) for title in COMPRESS_ENTRIES
                                if self.file_manager.separator_shown or title != SEPARATOR]
            for entry in ours:
                expected = compress_entries if entry.title == case.shown(COMPRESS) else CONVERT_ENTRIES
                found = [child.title for child in entry.entries or []]
                if found != expected:
                    raise Failure(f"{entry.title} holds {found}, expected {expected}")
            if not case.choose:
                self.screenshot(case)
                self.key("Escape")
                return
            self.choose(case)
            self.check_hand_over(case, folder, log_path)
            # The host is still running: the file manager must answer without waiting for it.
            self.open_menu()
            self.key("Escape")
            self.release_host()
        except Failure:
            self.screenshot(case, "-failed")
            with open(log_path, errors="replace") as fm_log:
                log("  the file manager's last lines:\n" + "".join(fm_log.readlines()[-15:]))
            raise
        finally:
            process.terminate()
            process.wait()

    def select_all(self, app, case):
        if self.file_manager.click_into_view:
            shown = case.files[0].rstrip("/")
            wait_for(f"{shown} in the view", lambda: find(app, lambda a: a.get_name() == shown
                                                         and a.get_role_name() not in ("label", "frame")))
            geometry = subprocess.run(["xdotool", "getactivewindow", "getwindowgeometry", "--shell"], env=self.env,
                                      check=True, capture_output=True, text=True).stdout
            values = dict(line.split("=", 1) for line in geometry.split())
            x = int(values["X"]) + int(values["WIDTH"]) * 4 // 5
            y = int(values["Y"]) + int(values["HEIGHT"]) * 4 // 5
            subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env=self.env, check=True)
        # The view may fill in after the window shows: Ctrl+A again, at most once a second,
        # until the status line reports them all.
        # Several items are counted ("2 items selected", "Selection: 2 files"), one is named
        # in quotes or before its type ("clip.mp4 (folder)").
        name = case.files[0].rstrip("/")
        if len(case.files) > 1:
            reported = re.compile(rf"\b{len(case.files)} .*selected|Selection: {len(case.files)} ", re.IGNORECASE)
        else:
            # German desktops quote „clip.mp4“ or »clip.mp4«, Russian ones «clip.mp4».
            reported = re.compile(f"[\"\u201c\u201e\u00bb\u00ab]{re.escape(name)}[\"\u201c\u201d\u00ab\u00bb]|"
                                  f"^{re.escape(name)} \\(")
        pressed = [0.0]

        def selection_reported():
            if time.monotonic() - pressed[0] > 1:
                self.key("ctrl+a")
                pressed[0] = time.monotonic()
            # A status line too narrow for its text shows it shortened, and the whole of it
            # as its tooltip, the accessible's description (Dolphin).
            return find(app, lambda a: a.get_role_name() in ("label", "status bar", "statusbar")
                        and (reported.search(a.get_name() or "") or reported.search(a.get_description() or "")))

        status = wait_for("the files selected", selection_reported)
        log(f"  status: {status.get_name()} {status.get_description() or ''}")

    def mapped_windows(self):
        return set(subprocess.run(["xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--name", ""],
                                  env=self.env, capture_output=True, text=True).stdout.split())

    def open_menu(self):
        """Opens the context menu with the keyboard and returns its accessible."""
        before = self.mapped_windows()
        self.windows_without_menu = before
        self.highlighted = None
        self.key(self.file_manager.menu_key)
        # Qt lists no pop-up menu in the tree: the menu is found from its highlighted entry,
        # once the keyboard has moved into the menu's own window.
        wait_for("the context menu's window", lambda: self.mapped_windows() - before)
        if self.highlighted is None:
            self.key("Down")
        wait_for("an entry of the context menu highlighted", lambda: self.highlighted)
        menu = self.highlighted.get_parent()
        while menu is not None and menu.get_role_name() not in MENU_ROLES:
            menu = menu.get_parent()
        if menu is None:
            raise Failure(f"the highlighted {self.highlighted.get_role_name()} {accessible_name(self.highlighted)!r} is in no menu")
        return menu

    def close_menu(self):
        self.key("Escape")
        wait_for("the context menu to close", lambda: self.mapped_windows() <= self.windows_without_menu)

    def read_submenu(self, menu, title):
        """The entries of a submenu of a menu that lists the page shown only: opened with the
        keyboard, read below its header, and left again for the menu's own page."""
        self.move_to(title)
        entry = self.highlighted
        self.key("Right")
        # The menu's own page stays listed while the pages slide: the submenu's page is the
        # one shown once the list starts with its header.
        page = wait_for(f"{title} to open", lambda: next(
            (found for found in [flat_entries(menu)] if found[:1] and found[0].title == title), None))
        self.key("Left")
        wait_for(f"the way back from {title}", lambda: self.highlighted is entry)
        return page[1:]

    def move_to(self, title):
        """Presses Down until the entry is highlighted; each press waits for the move."""
        for _ in range(40):
            if self.highlighted is not None and accessible_name(self.highlighted) == title:
                return
            before = self.highlighted
            self.key("Down")
            wait_for(f"the highlight to move towards {title}", lambda: self.highlighted is not before)
        raise Failure(f"{title} cannot be reached with the keyboard: the highlight stays on "
                      f"{self.highlighted.get_role_name()} {accessible_name(self.highlighted)!r}")

    def choose(self, case):
        submenu, entry = case.choose
        submenu, entry = case.shown(submenu), case.shown(entry)
        self.move_to(submenu)
        header = self.highlighted
        self.key("Right")
        # GTK 3 and Qt highlight the submenu's first entry, GTK 4 the header of its page.
        wait_for(f"{submenu} to open", lambda: self.highlighted is not header)
        self.move_to(entry)
        self.screenshot(case)
        self.key("Return")

    def check_hand_over(self, case, folder, log_path):
        wait_for("the stand-in host's record", lambda: os.path.exists(self.record))
        with open(self.record) as record:
            lines = record.read().splitlines()
        os.remove(self.record)
        if lines[:1] != ["ARG --urls-from-stdin"] or len(lines) != 4 or \
                [line.split("=", 1)[0] for line in lines[1:3]] != ["TOKEN DESKTOP_STARTUP_ID", "TOKEN XDG_ACTIVATION_TOKEN"]:
            raise Failure(f"the host received {lines}")
        startup_id, xdg_token = (line.split("=", 1)[1] for line in lines[1:3])
        # The display is X11's: a token comes as a startup id there, and only for its case.
        if xdg_token or bool(startup_id) != case.token:
            raise Failure(f"the host was started with the tokens {lines[1:3]}")
        log(f"  host's token: {startup_id or 'none'}")
        action, names = case.hands
        # The URL in the words of their one definition, from the build's tool beside the locales.
        expected = subprocess.run([os.path.join(os.path.dirname(self.locales), "quillon_action_url"), action,
                                   *(os.path.join(folder, name) for name in names)],
                                  check=True, capture_output=True, text=True).stdout.strip()
        if action_url_items(lines[3]) != action_url_items(expected):
            raise Failure(f"the host received {lines[3]}")
        log(f"  host received {lines[3]}")
        completion = f"Quillon handed conversion to host {self.bundle}: yes"
        wait_for("the completion line in the file manager's log", lambda: completion in open(log_path).read())

    def release_host(self):
        def open_release():
            try:
                return os.open(self.release, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                return None  # the host has not opened its end yet

        os.close(wait_for("the stand-in host to wait for its release", open_release))


def main():
    name, module, extension_dir, pictures, locales = sys.argv[1:6]
    session = Session(name, module, extension_dir, pictures, locales)
    failures = []
    try:
        for case in CASES:
            try:
                session.run(case)
            except Failure as failure:
                log(f"FAIL {name} {case.name}: {failure}")
                failures.append(case.name)
    finally:
        session.close()
    if failures:
        log(f"{name}: failed cases: {', '.join(failures)}")
        return 1
    log(f"{name}: all cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
