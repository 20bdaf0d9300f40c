#include "thunar_menu_provider.h"

#include "glib_menu_items.h"

namespace quillon {

namespace {

struct ThunarMenuApi {
  using Item = ThunarxMenuItem;
  using Menu = ThunarxMenu;
  static GFile* Location(gpointer file) { return thunarx_file_info_get_location(THUNARX_FILE_INFO(file)); }
  static Item* NewItem(const char* name, const char* label) { return thunarx_menu_item_new(name, label, nullptr, nullptr); }
  // The API has no separator item, and a dash stand-in would be choosable: Thunar 4.18 makes
  // a menu item of every ThunarxMenuItem without carrying its "sensitive" property over.
  static Item* NewSeparator(const char*) { return nullptr; }
  static Menu* NewMenu() { return thunarx_menu_new(); }
  static void Append(Menu* menu, Item* item) { thunarx_menu_append_item(menu, item); }
  static void SetSubmenu(Item* item, Menu* menu) { thunarx_menu_item_set_menu(item, menu); }
};

struct QuillonThunarMenuProvider {
  GObject parent_instance;
};
struct QuillonThunarMenuProviderClass {
  GObjectClass parent_class;
};

void quillon_thunar_menu_provider_iface_init(ThunarxMenuProviderIface* iface) {
  iface->get_file_menu_items = [](ThunarxMenuProvider*, GtkWidget*, GList* files) {
    return FileMenuItems<ThunarMenuApi>(files);
  };
  iface->get_folder_menu_items = [](ThunarxMenuProvider*, GtkWidget*, ThunarxFileInfo*) {
    return BackgroundMenuItems();
  };
}

// The plain type flags are spelled out: C++ does not turn the macro's 0 into GTypeFlags.
THUNARX_DEFINE_TYPE_EXTENDED(QuillonThunarMenuProvider, quillon_thunar_menu_provider, G_TYPE_OBJECT, GTypeFlags{},
                             THUNARX_IMPLEMENT_INTERFACE(THUNARX_TYPE_MENU_PROVIDER,
                                                         quillon_thunar_menu_provider_iface_init))

void quillon_thunar_menu_provider_class_init(QuillonThunarMenuProviderClass*) {}
void quillon_thunar_menu_provider_init(QuillonThunarMenuProvider*) {}

}  // namespace

void RegisterThunarMenuProviderType(ThunarxProviderPlugin* plugin) { quillon_thunar_menu_provider_register_type(plugin); }

GType ThunarMenuProviderType() { return quillon_thunar_menu_provider_get_type(); }

}  // namespace quillon
