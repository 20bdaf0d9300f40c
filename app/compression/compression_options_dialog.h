#pragma once
// The custom size dialog: asks for a size limit, a resolution choice and whether
// to remove the audio, and remembers the answers for next time.

#include <optional>

#include "compression_options_record.h"

namespace quillon {

// Runs the dialog modally; none when the user cancels.
std::optional<CompressionOptionsRecord> CompressionOptions();

}  // namespace quillon
