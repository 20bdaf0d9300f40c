#pragma once
// What a compression request asks of the worker: the size limit, the resolution
// choice and whether to drop the audio.

#include "worker_command_line.h"

namespace quillon {

struct CompressionOptionsRecord {
  double mb = 0;                     // megabytes; 0 asks for a quick re-encode with no size limit
  Resolution resolution = Resolution::Auto;
  bool mute = false;                 // remove the audio

  bool operator==(const CompressionOptionsRecord&) const = default;
};

}  // namespace quillon
