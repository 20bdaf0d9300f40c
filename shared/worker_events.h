#pragma once
// The worker's events as both sides spell them: one JSON object a line, whose "type" names
// one of these kinds and whose members are named below. The worker writes them; the host's
// window and the terminal renderer read them back.

#include <optional>
#include <string>
#include <string_view>

#include "translation.h"
#include "word_table.h"

namespace quillon {

enum class WorkerEventType { kState, kProgress, kSuccess, kError, kSkipped, kCancelled, kFinished };

// A reader ignores an event whose type names no kind.
template <>
inline constexpr WordTable<WorkerEventType, 7> kWords<WorkerEventType>{{
    {WorkerEventType::kState, "state"},
    {WorkerEventType::kProgress, "progress"},
    {WorkerEventType::kSuccess, "success"},
    {WorkerEventType::kError, "error"},
    {WorkerEventType::kSkipped, "skipped"},
    {WorkerEventType::kCancelled, "cancelled"},
    {WorkerEventType::kFinished, "finished"},
}};

namespace event_member {

inline constexpr char kType[] = "type";
// "state": where the run is; "progress": how far the current input is.
inline constexpr char kName[] = "name";
inline constexpr char kIndex[] = "index";
inline constexpr char kTotal[] = "total";
inline constexpr char kDetail[] = "detail";
inline constexpr char kFraction[] = "fraction";
// An input's result.
inline constexpr char kInput[] = "input";
inline constexpr char kOutput[] = "output";
// A success's "output" is JSON text, in which bytes that are not UTF-8 are replaced; this
// member carries the same path percent-encoded (PercentEncode), byte for byte, so the host
// can reveal the real file.
inline constexpr char kOutputPercentEncoded[] = "outputPercentEncoded";
inline constexpr char kOriginalBytes[] = "originalBytes";
inline constexpr char kOutputBytes[] = "outputBytes";
// "finished": the counts of the run, and 1 when it was cancelled.
inline constexpr char kSuccesses[] = "successes";
inline constexpr char kFailures[] = "failures";
inline constexpr char kSkips[] = "skips";
inline constexpr char kCancelled[] = "cancelled";

}  // namespace event_member

// The detail of an input whose encoding failed names the compression log where the user finds
// it. The worker writes the sentence in English; the host reads the log back out and shows the
// sentence in the user's language.
// TRANSLATORS: %1 is where the compression log is, e.g. "~/.local/state/quillon/Vantrel Compression.log".
inline constexpr const char* kEncodingFailedPattern = N_("Video encoding failed. Original kept. See %1 for details.");

// kEncodingFailedPattern naming `shownLog`.
std::string EncodingFailedText(std::string_view shownLog);
// The log that an EncodingFailedText names; none for any other detail.
std::optional<std::string_view> EncodingFailedLog(std::string_view detail);

}  // namespace quillon
