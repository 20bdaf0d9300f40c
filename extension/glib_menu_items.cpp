#include "glib_menu_items.h"

#include "action_dispatch.h"
#include "chosen_action.h"
#include "system_log.h"

namespace quillon {

namespace {

constexpr char kSelectionKey[] = "quillon-selection";
constexpr char kActionKey[] = "quillon-action";

// The file manager asks for the folder's own menu as the container's kind.
constexpr unsigned long kContainerMenuKind = 1;

void OnActivate(GObject* menuItem, gpointer) {
  const auto* action = static_cast<const Action*>(g_object_get_data(menuItem, kActionKey));
  const auto* selection = static_cast<const SharedSelection*>(g_object_get_data(menuItem, kSelectionKey));
  if (action && selection) RunChosenAction(*action, **selection);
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
