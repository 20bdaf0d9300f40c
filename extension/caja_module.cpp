// The three entry points Caja looks up in an extension module; the only symbols the module
// exports.
#include <gtk/gtk.h>
extern "C" {
#include <libcaja-extension/caja-menu-provider.h>
}

#include "menu_provider.h"
#include "served_folders_listing.h"

namespace {
GType providerTypes[1];
}

extern "C" {

G_MODULE_EXPORT void caja_module_initialize(GTypeModule* module) {
  quillon::RegisterMenuProviderType(module);
  providerTypes[0] = quillon::MenuProviderType();
  quillon::LogExtensionStartUp();
}

G_MODULE_EXPORT void caja_module_shutdown(void) {}

G_MODULE_EXPORT void caja_module_list_types(const GType** types, int* num_types) {
  *types = providerTypes;
  *num_types = G_N_ELEMENTS(providerTypes);
}

}
