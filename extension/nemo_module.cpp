// The three entry points Nemo looks up in an extension module; the only symbols the module
// exports.
#include <gtk/gtk.h>
extern "C" {
#include <libnemo-extension/nemo-menu-provider.h>
}

#include "menu_provider.h"
#include "served_folders_listing.h"

namespace {
GType providerTypes[1];
}

extern "C" {

G_MODULE_EXPORT void nemo_module_initialize(GTypeModule* module) {
  quillon::RegisterMenuProviderType(module);
  providerTypes[0] = quillon::MenuProviderType();
  quillon::LogExtensionStartUp();
}

G_MODULE_EXPORT void nemo_module_shutdown(void) {}

G_MODULE_EXPORT void nemo_module_list_types(const GType** types, int* num_types) {
  *types = providerTypes;
  *num_types = G_N_ELEMENTS(providerTypes);
}

}
