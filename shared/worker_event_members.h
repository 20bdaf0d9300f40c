#pragma once
// Members of the worker's events that the worker writes and the host reads beyond the display
// texts.

namespace quillon {

// A success's "output" is JSON text, in which bytes that are not UTF-8 are replaced; this
// member carries the same path percent-encoded (PercentEncode), byte for byte, so the host
// can reveal the real file.
inline constexpr char kOutputPercentEncoded[] = "outputPercentEncoded";

}  // namespace quillon
