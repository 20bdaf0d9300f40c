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

std::string ConversionFormatsTable() {
  std::string table;
  for (const auto& [format, word] : kWords<AudioFormat>) {
    // Words and options hold no white space: the script splits each line at its spaces.
    table += word;
    for (const std::string& option : EncoderOptions(format)) table += " " + option;
    table += '\n';
  }
  return table;
}

}  // namespace quillon
