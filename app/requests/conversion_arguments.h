#pragma once
// The conversion script's command line for a conversion request:
//   EXTENSION FFMPEG_OPTION... -- PATH...
// The host knows the formats; the script only follows what it is given, so a format's word
// is spelled in the action vocabulary alone.

#include <string>
#include <vector>

#include "action_vocabulary.h"

namespace quillon {

// The format's word as the outputs' extension, the ffmpeg options that write that format,
// "--", then every path in order, as given.
std::vector<std::string> ConversionArguments(AudioFormat format, const std::vector<std::string>& paths);

}  // namespace quillon
