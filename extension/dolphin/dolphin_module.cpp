// The plugin factory KIO looks up in a file-item-action plugin, with the plugin's
// metadata; the only symbols the module exports.
#include <KPluginFactory>

#include "dolphin_menu_provider.h"

// The factory macro names its class after its argument, which must be unqualified.
using quillon::DolphinMenuProvider;
K_PLUGIN_CLASS_WITH_JSON(DolphinMenuProvider, "dolphin_module.json")

#include "dolphin_module.moc"
