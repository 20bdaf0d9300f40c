#pragma once
// The worker's command line for a compression request.

#include <string>
#include <vector>

#include "compression_options_record.h"

namespace quillon {

// A number's shortest plain decimal text that reads back to the same value:
// 20 → "20", 12.5 → "12.5", 100000 → "100000".
std::string NumberText(double value);

// Size limit, resolution word, audio word, then every path in order, as given; the paths
// move in, as thousands of them make megabytes.
std::vector<std::string> WorkerArguments(const CompressionOptionsRecord& options, std::vector<std::string> paths);

}  // namespace quillon
