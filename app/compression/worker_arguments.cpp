#include "worker_arguments.h"

#include <QFile>

#include <charconv>

namespace quillon {

std::string NumberText(double value) {
  // Fixed notation: the worker reads plain decimal text, never an exponent.
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return std::string(text, result.ptr);
}

std::vector<std::string> WorkerArguments(const CompressionOptionsRecord& options, const QStringList& paths) {
  std::vector<std::string> arguments{NumberText(options.mb), options.resolution, options.mute ? "mute" : "keep"};
  arguments.reserve(3 + static_cast<size_t>(paths.size()));
  // Paths travel as the bytes the file system knows them by.
  for (const QString& path : paths) arguments.push_back(QFile::encodeName(path).toStdString());
  return arguments;
}

}  // namespace quillon
