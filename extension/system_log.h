#pragma once
// The extension's only report: one line per event in GLib's structured log, domain
// "Quillon" (the journal on a systemd desktop, standard error elsewhere).

#include <string_view>

namespace quillon {

void LogToSystem(std::string_view line);

}  // namespace quillon
