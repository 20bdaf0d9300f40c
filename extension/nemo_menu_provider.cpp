/*
 * Fits the shared menu code to Nemo. NemoMenuApi wraps Nemo's extension calls in static functions
 * and is passed to FileMenuItems as a template argument, so the choice of library is settled at
 * compile time. The selection arrives through the callback's list, and the provider object adds no
 * data of its own.
 */
#include <gtk/gtk.h>
extern "C" {
#include <libnemo-extension/nemo-menu-provider.h>
}

#include "glib_menu_items.h"
#include "menu_provider.h"

namespace quillon {

namespace {

struct NemoMenuApi {
  using Item = NemoMenuItem;
  using Menu = NemoMenu;
  static GFile* Location(gpointer file) { return nemo_file_info_get_location(NEMO_FILE_INFO(file)); }
  static Item* NewItem(const char* name, const char* label) {
    // The API wants a tooltip; there is none to give.
    return nemo_menu_item_new(name, label, "", nullptr);
  }
  static Item* NewSeparator(const char* name) { return nemo_menu_item_new_separator(name); }
  static Menu* NewMenu() { return nemo_menu_new(); }
  static void Append(Menu* menu, Item* item) { nemo_menu_append_item(menu, item); }
  static void SetSubmenu(Item* item, Menu* menu) { nemo_menu_item_set_submenu(item, menu); }
};

struct QuillonNemoMenuProvider {
  GObject parent_instance;
};
struct QuillonNemoMenuProviderClass {
  GObjectClass parent_class;
};

// Needed ahead of the type macro, which passes this function to the interface registration without
// declaring it.
void quillon_nemo_menu_provider_iface_init(NemoMenuProviderInterface* iface);

G_DEFINE_DYNAMIC_TYPE_EXTENDED(QuillonNemoMenuProvider, quillon_nemo_menu_provider, G_TYPE_OBJECT, 0,
                               G_IMPLEMENT_INTERFACE_DYNAMIC(NEMO_TYPE_MENU_PROVIDER,
                                                             quillon_nemo_menu_provider_iface_init))

void quillon_nemo_menu_provider_class_init(QuillonNemoMenuProviderClass*) {}
void quillon_nemo_menu_provider_class_finalize(QuillonNemoMenuProviderClass*) {}
void quillon_nemo_menu_provider_init(QuillonNemoMenuProvider*) {}

void quillon_nemo_menu_provider_iface_init(NemoMenuProviderInterface* iface) {
  // Nemo also passes a widget; neither callback uses it, but the signatures must match the
  // interface.
  iface->get_file_items = [](NemoMenuProvider*, GtkWidget*, GList* files) { return FileMenuItems<NemoMenuApi>(files); };
  iface->get_background_items = [](NemoMenuProvider*, GtkWidget*, NemoFileInfo*) { return BackgroundMenuItems(); };
}

}  // namespace

// Call this before MenuProviderType, which has no type to return until the module has registered
// it.
void RegisterMenuProviderType(GTypeModule* module) { quillon_nemo_menu_provider_register_type(module); }

GType MenuProviderType() { return quillon_nemo_menu_provider_get_type(); }

}  // namespace quillon
