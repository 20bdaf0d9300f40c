#include "glib_menu_items.h"

#include <dlfcn.h>

#include <functional>
#include <string>
#include <utility>

#include "action_dispatch.h"
#include "chosen_action.h"
#include "launch_token.h"
#include "system_log.h"

namespace quillon {

namespace {

constexpr char kSelectionKey[] = "quillon-selection";
constexpr char kActionKey[] = "quillon-action";

// The file manager asks for the folder's own menu as the container's kind.
constexpr unsigned long kContainerMenuKind = 1;

// The few GDK calls that obtain a launch token. The module runs inside a GTK 3 or a GTK 4
// file manager, whose GDK is loaded already and has these calls in the same form; looking
// them up keeps one module source for both toolkits.
template <class Function>
Function GdkCall(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

GObject* FileManagerDisplay() {
  const auto defaultDisplay = GdkCall<GObject* (*)()>("gdk_display_get_default");
  return defaultDisplay ? defaultDisplay() : nullptr;
}

bool IsWaylandDisplay(GObject* display) {
  const GType wayland = g_type_from_name("GdkWaylandDisplay");
  return display && wayland != 0 && G_TYPE_CHECK_INSTANCE_TYPE(display, wayland);
}

// A token from the file manager's launch context, as it gives one to a program it starts;
// empty without a display or token. On Wayland the token names the surface that has the
// keyboard focus, which once the menu has closed is the file manager's window again.
std::string FileManagerLaunchToken() {
  const auto sync = GdkCall<void (*)(GObject*)>("gdk_display_sync");
  const auto launchContext = GdkCall<GAppLaunchContext* (*)(GObject*)>("gdk_display_get_app_launch_context");
  GObject* display = FileManagerDisplay();
  if (!display || !sync || !launchContext) return {};
  // Lets the compositor's answer to the menu's closing (the focus back on the window) in.
  sync(display);
  g_autoptr(GAppLaunchContext) context = launchContext(display);
  g_autoptr(GAppInfo) host = g_app_info_create_from_commandline("Quillon", "Quillon", G_APP_INFO_CREATE_NONE, nullptr);
  if (!context || !host) return {};
  g_autofree char* token = g_app_launch_context_get_startup_notify_id(context, host, nullptr);
  return token ? token : "";
}

using GiveToken = std::function<void(std::string)>;

// Idle, once the menu has gone.
void RequestLaunchToken(GiveToken give) {
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) {
        (*static_cast<GiveToken*>(data))(FileManagerLaunchToken());
        return G_SOURCE_REMOVE;
      },
      new GiveToken(std::move(give)), [](gpointer data) { delete static_cast<GiveToken*>(data); });
}

void OnActivate(GObject* menuItem, gpointer) {
  const auto* action = static_cast<const Action*>(g_object_get_data(menuItem, kActionKey));
  const auto* selection = static_cast<const SharedSelection*>(g_object_get_data(menuItem, kSelectionKey));
  if (!action || !selection) return;
  RunWithLaunchToken(*action, *selection, IsWaylandDisplay(FileManagerDisplay()), RequestLaunchToken);
}

}  // namespace

SelectedItem SelectedItemForLocation(GFile* location) {
  if (!location) return {};
  // A file on a network place or phone has a path too when GIO mounts it locally (gvfs's
  // FUSE mount), which the host opens like any other.
  if (g_autofree char* path = g_file_get_path(location)) return {true, path};
  g_autofree char* uri = g_file_get_uri(location);
  return {false, uri ? uri : ""};
}

std::string MenuItemName(const MenuEntry& entry, int& serial) {
  return "Quillon::" + (entry.action ? std::string(entry.action->name) : std::to_string(serial++));
}

void AttachAction(GObject* item, const MenuEntry& entry, const SharedSelection& selection) {
  g_object_set_data(item, kActionKey, const_cast<Action*>(entry.action));
  g_object_set_data_full(item, kSelectionKey, new SharedSelection(selection),
                         [](gpointer data) { delete static_cast<SharedSelection*>(data); });
  g_signal_connect(item, "activate", G_CALLBACK(OnActivate), nullptr);
}

void LogMenuKind(unsigned long kind) { LogToSystem(MenuKindLogLine(kind)); }

GList* BackgroundMenuItems() {
  LogMenuKind(kContainerMenuKind);
  return nullptr;
}

}  // namespace quillon
