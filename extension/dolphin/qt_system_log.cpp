// The extension's log in a Qt process: Qt's own logging, category "Quillon", which reaches
// the same journal or standard error as GLib's log in the other file managers.
#include <QLoggingCategory>

#include <string>

#include "system_log.h"

namespace quillon {

namespace {
Q_LOGGING_CATEGORY(quillonLog, "Quillon", QtInfoMsg)
}

void LogToSystem(std::string_view line) {
  qCInfo(quillonLog).noquote() << QString::fromUtf8(line.data(), static_cast<int>(line.size()));
}

}  // namespace quillon
