/*
 * Plugs the shared menu building into Caja as a GObject type that implements its menu provider
 * interface. CajaMenuApi maps the operations the shared templates need onto Caja's calls, and the
 * interface's two callbacks pass the work to those templates and to BackgroundMenuItems. The type
 * belongs to a loadable module, so it has to be registered with that module before its GType is
 * asked for.
 */
#include <gtk/gtk.h>
extern "C" {
#include <libcaja-extension/caja-menu-provider.h>
}

#include "glib_menu_items.h"
#include "menu_provider.h"

namespace quillon {

namespace {

struct CajaMenuApi {
  using Item = CajaMenuItem;
  using Menu = CajaMenu;
  static GFile* Location(gpointer file) { return caja_file_info_get_location(CAJA_FILE_INFO(file)); }
  static Item* NewItem(const char* name, const char* label) {
    // The API wants a tooltip; there is none to give.
    return caja_menu_item_new(name, label, "", nullptr);
  }
  // The API has no separator item.
  static Item* NewSeparator(const char* name) { return InsensitiveDashItem<CajaMenuApi>(name); }
  static Menu* NewMenu() { return caja_menu_new(); }
  static void Append(Menu* menu, Item* item) { caja_menu_append_item(menu, item); }
  static void SetSubmenu(Item* item, Menu* menu) { caja_menu_item_set_submenu(item, menu); }
};

// GObject needs the parent structure as the first member, here and in the class structure.
struct QuillonCajaMenuProvider {
  GObject parent_instance;
};
struct QuillonCajaMenuProviderClass {
  GObjectClass parent_class;
};

void quillon_caja_menu_provider_iface_init(CajaMenuProviderIface* iface);

// Generates the register_type and get_type functions used at the end; get_type only returns the
// stored id, which is 0 until registration has run.
G_DEFINE_DYNAMIC_TYPE_EXTENDED(QuillonCajaMenuProvider, quillon_caja_menu_provider, G_TYPE_OBJECT, 0,
                               G_IMPLEMENT_INTERFACE_DYNAMIC(CAJA_TYPE_MENU_PROVIDER,
                                                             quillon_caja_menu_provider_iface_init))

void quillon_caja_menu_provider_class_init(QuillonCajaMenuProviderClass*) {}
void quillon_caja_menu_provider_class_finalize(QuillonCajaMenuProviderClass*) {}
void quillon_caja_menu_provider_init(QuillonCajaMenuProvider*) {}

void quillon_caja_menu_provider_iface_init(CajaMenuProviderIface* iface) {
  // The lambdas capture nothing, so they convert to the plain C function pointers the interface
  // holds.
  iface->get_file_items = [](CajaMenuProvider*, GtkWidget*, GList* files) { return FileMenuItems<CajaMenuApi>(files); };
  iface->get_background_items = [](CajaMenuProvider*, GtkWidget*, CajaFileInfo*) { return BackgroundMenuItems(); };
}

}  // namespace

void RegisterMenuProviderType(GTypeModule* module) { quillon_caja_menu_provider_register_type(module); }

GType MenuProviderType() { return quillon_caja_menu_provider_get_type(); }

}  // namespace quillon
