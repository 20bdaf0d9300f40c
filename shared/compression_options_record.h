#pragma once
// What a compression request asks of the worker: the size limit, the resolution
// choice and whether to drop the audio.

#include <string>

namespace quillon {

struct CompressionOptionsRecord {
  double mb = 0;                     // megabytes; 0 asks for a quick re-encode with no size limit
  std::string resolution = "auto";  // "auto", "original", "1080" or "720"
  bool mute = false;                 // remove the audio

  bool operator==(const CompressionOptionsRecord&) const = default;
};

}  // namespace quillon
