#pragma once
// The host's own command-line option: the file-manager extension starts the host with it
// and writes the action URLs on its standard input, one per line, as no single argument
// could hold a large selection.

#include <string_view>

namespace quillon {

inline constexpr std::string_view kURLsFromStdinOption = "--urls-from-stdin";

}  // namespace quillon
