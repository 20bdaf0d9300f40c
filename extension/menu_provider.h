#pragma once
// The GNOME Files menu provider: adapts the file manager's selection to the menu
// decisions and runs the chosen action.

#include <glib-object.h>

namespace quillon {

void RegisterMenuProviderType(GTypeModule* module);
GType MenuProviderType();

}  // namespace quillon
