// The three entry points Thunar looks up in an extension module; the only symbols the
// module exports.
#include "served_folders_listing.h"
#include "thunar_menu_provider.h"

namespace {
GType providerTypes[1];
}

extern "C" {

G_MODULE_EXPORT void thunar_extension_initialize(ThunarxProviderPlugin* plugin) {
  quillon::RegisterThunarMenuProviderType(plugin);
  providerTypes[0] = quillon::ThunarMenuProviderType();
  quillon::LogExtensionStartUp();
}

G_MODULE_EXPORT void thunar_extension_shutdown(void) {}

G_MODULE_EXPORT void thunar_extension_list_types(const GType** types, gint* n_types) {
  *types = providerTypes;
  *n_types = G_N_ELEMENTS(providerTypes);
}

}
