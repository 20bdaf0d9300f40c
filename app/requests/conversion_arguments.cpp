/*
 * Builds the conversion script's argument list, with the ffmpeg options for each format held in
 * one switch.
 */
#include "conversion_arguments.h"

namespace quillon {
namespace {

// The audio codec and the container; video and other streams are never mapped.
std::vector<std::string> EncoderOptions(AudioFormat format) {
  switch (format) {
    case AudioFormat::kMP3: return {"-c:a", "libmp3lame", "-q:a", "2", "-f", "mp3"};
    case AudioFormat::kM4A: return {"-c:a", "aac", "-b:a", "256k", "-movflags", "+faststart", "-f", "ipod"};
    case AudioFormat::kWAV: return {"-c:a", "pcm_s16le", "-f", "wav"};
  }
  return {};
}

}  // namespace

std::vector<std::string> ConversionArguments(AudioFormat format, const std::vector<std::string>& paths) {
  std::vector<std::string> arguments{std::string(WordOf(format))};
  for (std::string& option : EncoderOptions(format)) arguments.push_back(std::move(option));
  // Marks where the paths begin, since the number of options before it differs by format: six for
  // MP3, eight for M4A, four for WAV.
  arguments.emplace_back("--");
  arguments.insert(arguments.end(), paths.begin(), paths.end());
  return arguments;
}

}  // namespace quillon
