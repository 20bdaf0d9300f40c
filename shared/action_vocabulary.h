#pragma once
// The words of the action URL (quillon://<operation>?<option item>=<option>&path=...), spelled
// here alone and read back here: the extension writes them, the host reads them.

#include <optional>
#include <string_view>

#include "word_table.h"

namespace quillon {

enum class Operation { kConvert, kCompress };

// The URL's host.
template <>
inline constexpr WordTable<Operation, 2> kWords<Operation>{{
    {Operation::kConvert, "convert"},
    {Operation::kCompress, "compress"},
}};

// The query items: the operation's option, once, then one item per path.
inline constexpr std::string_view kTargetItem = "target";
inline constexpr std::string_view kFormatItem = "format";
inline constexpr std::string_view kPathItem = "path";

// A compression's target, a conversion's format.
constexpr std::string_view OptionItem(Operation operation) {
  return operation == Operation::kCompress ? kTargetItem : kFormatItem;
}

enum class CompressTarget { kQuick, k10, k20, k50, k100, kCustom };

// Exact: "Quick" is no target.
template <>
inline constexpr WordTable<CompressTarget, 6> kWords<CompressTarget>{{
    {CompressTarget::kQuick, "quick"}, {CompressTarget::k10, "10"},   {CompressTarget::k20, "20"},
    {CompressTarget::k50, "50"},       {CompressTarget::k100, "100"}, {CompressTarget::kCustom, "custom"},
}};

// The size limit a target asks for: 0 is a quick re-encode, none is the user's choice.
constexpr std::optional<double> PresetMB(CompressTarget target) {
  switch (target) {
    case CompressTarget::kQuick: return 0.0;
    case CompressTarget::k10: return 10.0;
    case CompressTarget::k20: return 20.0;
    case CompressTarget::k50: return 50.0;
    case CompressTarget::k100: return 100.0;
    case CompressTarget::kCustom: return std::nullopt;
  }
  return std::nullopt;
}

// A conversion's output format, which is also the output's extension. The host's reader
// lower-cases the word first: a format reads in any letter case.
enum class AudioFormat { kMP3, kM4A, kWAV };

template <>
inline constexpr WordTable<AudioFormat, 3> kWords<AudioFormat>{{
    {AudioFormat::kMP3, "mp3"},
    {AudioFormat::kM4A, "m4a"},
    {AudioFormat::kWAV, "wav"},
}};

}  // namespace quillon
