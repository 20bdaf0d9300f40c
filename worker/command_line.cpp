/*
 * Reads the worker's arguments into `Options` and builds the usage line from the shared words.
 */
#include "command_line.h"

#include <cmath>

#include "number_text.h"

namespace shrinkmill {

std::optional<double> ParseLimit(std::string_view text) {
  const auto value = quillon::WholeNumber(text);
  // NaN fails both comparisons and would slip through the range, so finiteness is tested by
  // itself.
  if (!value || !std::isfinite(*value) || *value < 0 || *value > 100000) return std::nullopt;
  return *value;
}

std::string UsageText() {
  std::string resolutions;
  for (const auto& [resolution, word] : quillon::kWords<quillon::Resolution>) {
    if (!resolutions.empty()) resolutions += '|';
    resolutions += word;
  }
  return "Usage: Shrinkmill <MB|0 for quick> <" + resolutions + "> <" + std::string(quillon::kKeepAudioWord) + "|" +
         std::string(quillon::kMuteWord) + "> <files...>";
}

std::optional<Options> ParseOptions(std::vector<std::string> arguments) {
  // Three settings and at least one path: `25 auto mute a.mov` leaves `a.mov` as the inputs once
  // the first three are erased.
  if (arguments.size() < 4) return std::nullopt;
  const auto limit = ParseLimit(arguments[0]);
  const auto resolution = quillon::ChoiceOf<quillon::Resolution>(arguments[1]);
  const auto mute = quillon::ReadMute(arguments[2]);
  if (!limit || !resolution || !mute) return std::nullopt;
  arguments.erase(arguments.begin(), arguments.begin() + 3);
  return Options{*limit, *resolution, *mute, std::move(arguments)};
}

}  // namespace shrinkmill
