#pragma once
// What the menu providers of the GLib file managers (GNOME Files, Nemo, Caja, Thunar) share:
// the selection read from their file objects, their menu items built from the decisions'
// entries, and the chosen item's action. Each provider supplies a small Api struct with its
// file manager's item and menu calls:
//
//   struct Api {
//     using Item = ...; using Menu = ...;
//     static GFile* Location(gpointer file);  // new reference, or none
//     static Item* NewItem(const char* name, const char* label);
//     static Item* NewSeparator(const char* name);  // none: the menu shows no separator
//     static Menu* NewMenu();
//     static void Append(Menu* menu, Item* item);
//     static void SetSubmenu(Item* item, Menu* menu);
//   };

#include <glib-object.h>
#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include "chosen_action.h"
#include "menu_decisions.h"

namespace quillon {

// A file by its local path, native or not; one without a path by its URI, which counts for
// nothing.
SelectedItem SelectedItemForLocation(GFile* location);

// The menu item's unique name within the file manager's menu.
std::string MenuItemName(const MenuEntry& entry, int& serial);

// Makes the item run its action on its own copy of the selection when activated.
void AttachAction(GObject* item, const MenuEntry& entry, const SharedSelection& selection);

void LogMenuKind(unsigned long kind);

// The background menu: logged as the container's kind, which the decisions answer with nothing.
GList* BackgroundMenuItems();

// For file managers without separator items: a dash that cannot be chosen.
template <class Api>
typename Api::Item* InsensitiveDashItem(const char* name) {
  typename Api::Item* item = Api::NewItem(name, std::string(kSeparatorTitle).c_str());
  g_object_set(item, "sensitive", FALSE, nullptr);
  return item;
}

template <class Api>
typename Api::Item* BuildMenuItem(const MenuEntry& entry, const SharedSelection& selection, int& serial) {
  const std::string name = MenuItemName(entry, serial);
  if (entry.kind == MenuEntry::Kind::kSeparator) return Api::NewSeparator(name.c_str());
  typename Api::Item* item = Api::NewItem(name.c_str(), entry.title.c_str());
  if (entry.kind == MenuEntry::Kind::kItem) {
    AttachAction(G_OBJECT(item), entry, selection);
    return item;
  }
  typename Api::Menu* submenu = Api::NewMenu();
  for (const MenuEntry& child : entry.entries) {
    typename Api::Item* childItem = BuildMenuItem<Api>(child, selection, serial);
    if (!childItem) continue;
    Api::Append(submenu, childItem);
    g_object_unref(childItem);
  }
  Api::SetSubmenu(item, submenu);
  g_object_unref(submenu);
  return item;
}

// The context menu of the selected files: a list of new items, or none.
template <class Api>
GList* FileMenuItems(GList* files) {
  LogMenuKind(kContextMenuKind);
  auto selection = std::make_shared<std::vector<SelectedItem>>();
  for (GList* node = files; node; node = node->next) {
    GFile* location = Api::Location(node->data);
    selection->push_back(SelectedItemForLocation(location));
    if (location) g_object_unref(location);
  }
  BindModuleCatalog();
  const std::vector<MenuEntry> entries = MenuForMenuKind(kContextMenuKind, *selection);
  GList* items = nullptr;
  int serial = 0;
  for (const MenuEntry& entry : entries) {
    if (typename Api::Item* item = BuildMenuItem<Api>(entry, selection, serial)) items = g_list_append(items, item);
  }
  return items;
}

}  // namespace quillon
