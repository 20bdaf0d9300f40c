/*
 * Supplies the Nautilus side of the shared menu code. NautilusMenuApi gives that code the item and
 * menu types and one small wrapper per library call, and the interface set-up plugs the resulting
 * functions into Nautilus. The provider holds no state, as its instance consists of the GObject
 * part alone.
 */
#include <gio/gio.h>
extern "C" {
#include <nautilus-extension.h>
}

#include "glib_menu_items.h"
#include "menu_provider.h"

namespace quillon {

namespace {

struct NautilusMenuApi {
  using Item = NautilusMenuItem;
  using Menu = NautilusMenu;
  // List data is untyped, hence the cast. The returned GFile carries a reference that the caller
  // must release.
  static GFile* Location(gpointer file) { return nautilus_file_info_get_location(NAUTILUS_FILE_INFO(file)); }
  // The two nulls leave out the tooltip and the icon.
  static Item* NewItem(const char* name, const char* label) { return nautilus_menu_item_new(name, label, nullptr, nullptr); }
  // The API has no separator item.
  static Item* NewSeparator(const char* name) { return InsensitiveDashItem<NautilusMenuApi>(name); }
  static Menu* NewMenu() { return nautilus_menu_new(); }
  static void Append(Menu* menu, Item* item) { nautilus_menu_append_item(menu, item); }
  static void SetSubmenu(Item* item, Menu* menu) { nautilus_menu_item_set_submenu(item, menu); }
};

struct QuillonNautilusMenuProvider {
  GObject parent_instance;
};
struct QuillonNautilusMenuProviderClass {
  GObjectClass parent_class;
};

void quillon_nautilus_menu_provider_iface_init(NautilusMenuProviderInterface* iface);

G_DEFINE_DYNAMIC_TYPE_EXTENDED(QuillonNautilusMenuProvider, quillon_nautilus_menu_provider, G_TYPE_OBJECT, 0,
                               G_IMPLEMENT_INTERFACE_DYNAMIC(NAUTILUS_TYPE_MENU_PROVIDER,
                                                             quillon_nautilus_menu_provider_iface_init))

void quillon_nautilus_menu_provider_class_init(QuillonNautilusMenuProviderClass*) {}
void quillon_nautilus_menu_provider_class_finalize(QuillonNautilusMenuProviderClass*) {}
void quillon_nautilus_menu_provider_init(QuillonNautilusMenuProvider*) {}

void quillon_nautilus_menu_provider_iface_init(NautilusMenuProviderInterface* iface) {
  // The lambdas capture nothing, so they convert to the plain function pointers that a C interface
  // holds.
  iface->get_file_items = [](NautilusMenuProvider*, GList* files) { return FileMenuItems<NautilusMenuApi>(files); };
  iface->get_background_items = [](NautilusMenuProvider*, NautilusFileInfo*) { return BackgroundMenuItems(); };
}

}  // namespace

// Registration has to come first: until then the type function returns zero.
void RegisterMenuProviderType(GTypeModule* module) { quillon_nautilus_menu_provider_register_type(module); }

GType MenuProviderType() { return quillon_nautilus_menu_provider_get_type(); }

}  // namespace quillon
