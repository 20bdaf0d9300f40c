/*
 * Converts the files Nautilus passes in to SelectedItem values, asks the menu decisions for
 * entries and builds a tree of Nautilus menu items from them. Each action item carries its action
 * and a shared snapshot of the selection as object data, so a click needs no global state.
 * OnActivate turns these two into a plan, logs its lines and starts the hand-over if the plan has
 * one.
 */
#include <gio/gio.h>
extern "C" {
#include <nautilus-extension.h>
}

#include <dlfcn.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "action_dispatch.h"
#include "host_handover.h"
#include "menu_decisions.h"
#include "menu_provider.h"
#include "system_log.h"

namespace quillon {

namespace {

// GObject needs the parent structure as the first member, so that a pointer to the instance is
// also a pointer to its parent.
struct QuillonMenuProvider {
  GObject parent_instance;
};
struct QuillonMenuProviderClass {
  GObjectClass parent_class;
};

// Nautilus calls the background menu for the folder itself: the container's menu, which
// the decisions answer with nothing.
constexpr unsigned long kContainerMenuKind = 1;

constexpr char kSelectionKey[] = "quillon-selection";
constexpr char kActionKey[] = "quillon-action";

using SharedSelection = std::shared_ptr<const std::vector<SelectedItem>>;

// Declared early because the type macro below refers to this function but, unlike the init and
// class functions, does not declare it.
void quillon_menu_provider_menu_provider_init(NautilusMenuProviderInterface* iface);

G_DEFINE_DYNAMIC_TYPE_EXTENDED(QuillonMenuProvider, quillon_menu_provider, G_TYPE_OBJECT, 0,
                               G_IMPLEMENT_INTERFACE_DYNAMIC(NAUTILUS_TYPE_MENU_PROVIDER,
                                                             quillon_menu_provider_menu_provider_init))

void quillon_menu_provider_class_init(QuillonMenuProviderClass*) {}
void quillon_menu_provider_class_finalize(QuillonMenuProviderClass*) {}
void quillon_menu_provider_init(QuillonMenuProvider*) {}

// The module is loaded through a symbolic link in the file manager's extension folder;
// the host is found from the module's real file.
const std::string& ExtensionBundle() {
  // Worked out once per process. If dladdr or realpath fails, the result is an empty string, and
  // that is kept too.
  static const std::string* const bundle = [] {
    Dl_info info{};
    std::string found;
    // The address of a function in this module leads dladdr to the file the module was loaded
    // from.
    if (dladdr(reinterpret_cast<void*>(&RegisterMenuProviderType), &info) != 0 && info.dli_fname) {
      if (char* real = realpath(info.dli_fname, nullptr)) {
        found = ExtensionBundleForExecutable(real);
        free(real);
      }
    }
    return new std::string(found);
  }();
  return *bundle;
}

// The native path is tried first and copied into the item before GLib's string is freed. A file
// without one keeps its URI, or empty text when there is none.
SelectedItem SelectedItemForFile(NautilusFileInfo* file) {
  GFile* location = nautilus_file_info_get_location(file);
  char* path = location && g_file_is_native(location) ? g_file_get_path(location) : nullptr;
  if (location) g_object_unref(location);
  if (path) {
    SelectedItem item{true, path};
    g_free(path);
    return item;
  }
  char* uri = nautilus_file_info_get_uri(file);
  SelectedItem item{false, uri ? uri : ""};
  g_free(uri);
  return item;
}

// Does nothing when the item lacks either piece of data. The plan's log lines go out before the
// hand-over starts.
void OnActivate(NautilusMenuItem* menuItem, gpointer) {
  const auto* action = static_cast<const Action*>(g_object_get_data(G_OBJECT(menuItem), kActionKey));
  const auto* selection = static_cast<const SharedSelection*>(g_object_get_data(G_OBJECT(menuItem), kSelectionKey));
  if (!action || !selection) return;
  const DispatchPlan plan = PlanAction(*action, **selection, ExtensionBundle());
  for (const std::string& line : plan.logLines) LogToSystem(line);
  if (plan.handOver) StartHandOver(*plan.handOver, HostOutput::kInherit);
}

NautilusMenuItem* BuildMenuItem(const MenuEntry& entry, const SharedSelection& selection, int& serial) {
  // Item names must be unique within the file manager's menu.
  const std::string name = "Quillon::" + (entry.action.empty() ? std::to_string(serial++) : entry.action);
  const std::string label(entry.kind == MenuEntry::Kind::kSeparator ? kSeparatorTitle : entry.title);
  NautilusMenuItem* item = nautilus_menu_item_new(name.c_str(), label.c_str(), nullptr, nullptr);
  switch (entry.kind) {
    case MenuEntry::Kind::kSeparator:
      g_object_set(item, "sensitive", FALSE, nullptr);
      break;
    case MenuEntry::Kind::kSubmenu: {
      NautilusMenu* submenu = nautilus_menu_new();
      for (const MenuEntry& child : entry.entries) {
        NautilusMenuItem* childItem = BuildMenuItem(child, selection, serial);
        nautilus_menu_append_item(submenu, childItem);
        // The submenu holds its own reference, so the one from creation is released here.
        g_object_unref(childItem);
      }
      nautilus_menu_item_set_submenu(item, submenu);
      g_object_unref(submenu);
      break;
    }
    case MenuEntry::Kind::kItem:
      g_object_set_data(G_OBJECT(item), kActionKey, const_cast<Action*>(FindAction(entry.action)));
      // Each item owns a heap copy of the shared pointer, which GLib deletes along with the item;
      // the selection itself lives until the last copy is gone.
      g_object_set_data_full(G_OBJECT(item), kSelectionKey, new SharedSelection(selection),
                             [](gpointer data) { delete static_cast<SharedSelection*>(data); });
      g_signal_connect(item, "activate", G_CALLBACK(OnActivate), nullptr);
      break;
  }
  return item;
}

GList* GetFileItems(NautilusMenuProvider*, GList* files) {
  LogToSystem(MenuKindLogLine(kContextMenuKind));
  auto selection = std::make_shared<std::vector<SelectedItem>>();
  for (GList* node = files; node; node = node->next) {
    selection->push_back(SelectedItemForFile(NAUTILUS_FILE_INFO(node->data)));
  }
  const std::vector<MenuEntry> entries = menuForMenuKind(kContextMenuKind, *selection);
  GList* items = nullptr;
  // One counter is passed by reference through all root entries and their children, so it does not
  // restart in a submenu.
  int serial = 0;
  for (const MenuEntry& entry : entries) items = g_list_append(items, BuildMenuItem(entry, selection, serial));
  return items;
}

GList* GetBackgroundItems(NautilusMenuProvider*, NautilusFileInfo*) {
  LogToSystem(MenuKindLogLine(kContainerMenuKind));
  return nullptr;
}

void quillon_menu_provider_menu_provider_init(NautilusMenuProviderInterface* iface) {
  iface->get_file_items = GetFileItems;
  iface->get_background_items = GetBackgroundItems;
}

}  // namespace

// Must run before MenuProviderType, whose type id is zero until the dynamic type is registered.
void RegisterMenuProviderType(GTypeModule* module) { quillon_menu_provider_register_type(module); }

GType MenuProviderType() { return quillon_menu_provider_get_type(); }

}  // namespace quillon
