#pragma once
// The conversion formats as the conversion script knows them. The script is built from
// convert_media.sh with these cases written in, so that it reads exactly the format words of
// the action vocabulary and the host passes them unchanged.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "action_vocabulary.h"

namespace quillon {

// The ffmpeg options that write `format`: the audio codec and the container.
std::vector<std::string> EncoderOptions(AudioFormat format);

// One line of the script's `case $format in` per format: `  mp3) codec=('-c:a' ...) ;;`.
std::string ScriptFormatCases();

// `script` with the line that holds kFormatCasesMarker replaced by ScriptFormatCases();
// none when there is no such line.
inline constexpr std::string_view kFormatCasesMarker = "@FORMAT_CASES@";
std::optional<std::string> ScriptWithFormatCases(std::string_view script);

}  // namespace quillon
