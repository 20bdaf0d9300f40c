#pragma once
// The menu provider of a file manager that loads its modules as GLib type modules (GNOME
// Files, Nemo, Caja): adapts the file manager's selection to the menu decisions and runs
// the chosen action. Each module links exactly one provider file.

#include <glib-object.h>

namespace quillon {

void RegisterMenuProviderType(GTypeModule* module);
GType MenuProviderType();

}  // namespace quillon
