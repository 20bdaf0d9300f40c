#pragma once
// The Thunar menu provider: adapts Thunar's selection to the menu decisions and runs the
// chosen action. Thunar registers a module's types through its provider plugin.

#include <gtk/gtk.h>
extern "C" {
#include <thunarx/thunarx.h>
}

namespace quillon {

void RegisterThunarMenuProviderType(ThunarxProviderPlugin* plugin);
GType ThunarMenuProviderType();

}  // namespace quillon
