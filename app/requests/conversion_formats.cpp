#include "conversion_formats.h"

namespace quillon {

std::vector<std::string> EncoderOptions(AudioFormat format) {
  switch (format) {
    case AudioFormat::kMP3: return {"-c:a", "libmp3lame", "-q:a", "2", "-f", "mp3"};
    case AudioFormat::kM4A: return {"-c:a", "aac", "-b:a", "256k", "-movflags", "+faststart", "-f", "ipod"};
    case AudioFormat::kWAV: return {"-c:a", "pcm_s16le", "-f", "wav"};
  }
  return {};
}

std::string ScriptFormatCases() {
  std::string cases;
  for (const auto& [format, word] : kWords<AudioFormat>) {
    // Words and options hold no quote: single quotes keep them as they are.
    cases += "  '" + std::string(word) + "') codec=(";
    const char* separator = "";
    for (const std::string& option : EncoderOptions(format)) {
      cases += separator + ("'" + option + "'");
      separator = " ";
    }
    cases += ") ;;\n";
  }
  return cases;
}

std::optional<std::string> ScriptWithFormatCases(std::string_view script) {
  const std::size_t marker = script.find(kFormatCasesMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  const std::size_t lineStart = script.rfind('\n', marker) + 1;  // npos + 1 is 0: the first line
  const std::size_t lineEnd = script.find('\n', marker);
  const std::size_t rest = lineEnd == std::string_view::npos ? script.size() : lineEnd + 1;
  return std::string(script.substr(0, lineStart)) + ScriptFormatCases() + std::string(script.substr(rest));
}

}  // namespace quillon
