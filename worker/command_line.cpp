#include "command_line.h"

#include <cmath>

#include <number_text.h>

namespace shrinkmill {

std::optional<double> ParseLimit(std::string_view text) {
  const auto value = quillon::WholeNumber(text);
  if (!value || !std::isfinite(*value) || *value < 0 || *value > 100000) return std::nullopt;
  return *value;
}

std::optional<Resolution> ParseResolution(std::string_view text) {
  if (text == "auto") return Resolution::Auto;
  if (text == "original") return Resolution::Original;
  if (text == "1080") return Resolution::P1080;
  if (text == "720") return Resolution::P720;
  return std::nullopt;
}

std::optional<bool> ParseMute(std::string_view text) {
  if (text == "keep") return false;
  if (text == "mute") return true;
  return std::nullopt;
}

std::optional<Options> ParseOptions(std::vector<std::string> arguments) {
  if (arguments.size() < 4) return std::nullopt;
  const auto limit = ParseLimit(arguments[0]);
  const auto resolution = ParseResolution(arguments[1]);
  const auto mute = ParseMute(arguments[2]);
  if (!limit || !resolution || !mute) return std::nullopt;
  arguments.erase(arguments.begin(), arguments.begin() + 3);
  return Options{*limit, *resolution, *mute, std::move(arguments)};
}

}  // namespace shrinkmill
