#pragma once
// The conversion formats as the conversion script knows them: the script reads them at run
// time from the table convert_media.formats beside it, which the build writes from here, so
// that it knows exactly the format words of the action vocabulary and the host passes them
// unchanged.

#include <string>
#include <vector>

#include "action_vocabulary.h"

namespace quillon {

// The ffmpeg options that write `format`: the audio codec and the container.
std::vector<std::string> EncoderOptions(AudioFormat format);

// One line per format: its word, then its encoder options, separated by single spaces
// ("mp3 -c:a libmp3lame -q:a 2 -f mp3").
std::string ConversionFormatsTable();

}  // namespace quillon
