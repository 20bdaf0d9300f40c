/*
 * Turns a compression request into the worker's positional arguments, with the size limit written
 * as plain decimal text.
 */
#include "worker_arguments.h"

#include <charconv>
#include <iterator>

namespace quillon {

std::string NumberText(double value) {
  // Fixed notation: the worker reads plain decimal text, never an exponent.
  char text[400];
  // Even the longest double, sign included, needs fewer than 350 characters in fixed notation, so
  // the buffer cannot run out.
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return std::string(text, result.ptr);
}

std::vector<std::string> WorkerArguments(const CompressionOptionsRecord& options, std::vector<std::string> paths) {
  std::vector<std::string> arguments{NumberText(options.mb), std::string(WordOf(options.resolution)),
                                     std::string(AudioWord(options.mute))};
  arguments.insert(arguments.end(), std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
  return arguments;
}

}  // namespace quillon
