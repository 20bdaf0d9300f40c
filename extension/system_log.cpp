/*
 * Writes one line to GLib's structured log, copied first because %s needs a terminating null.
 */
#include "system_log.h"

#include <glib.h>

#include <string>

namespace quillon {

void LogToSystem(std::string_view line) {
  const std::string text(line);
  g_log_structured("Quillon", G_LOG_LEVEL_MESSAGE, "MESSAGE", "%s", text.c_str());
}

}  // namespace quillon
