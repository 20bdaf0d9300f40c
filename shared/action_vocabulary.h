#pragma once
// The words of the action URL (quillon://<operation>?<option item>=<option>&path=...), spelled
// here alone and read back here: the extension writes them, the host reads them.

#include <array>
#include <optional>
#include <string_view>

#include "word_table.h"

namespace quillon {

enum class Operation { kConvert, kCompress };

inline constexpr WordTable<Operation, 2> kOperationNames{{
    {Operation::kConvert, "convert"},
    {Operation::kCompress, "compress"},
}};

// The URL's host.
constexpr std::string_view OperationName(Operation operation) { return WordOf(kOperationNames, operation); }

constexpr std::optional<Operation> ReadOperation(std::string_view name) { return ChoiceOf(kOperationNames, name); }

// The query items: the operation's option, once, then one item per path.
inline constexpr std::string_view kTargetItem = "target";
inline constexpr std::string_view kFormatItem = "format";
inline constexpr std::string_view kPathItem = "path";

// A compression's target, a conversion's format.
constexpr std::string_view OptionItem(Operation operation) {
  return operation == Operation::kCompress ? kTargetItem : kFormatItem;
}

enum class CompressTarget { kQuick, k10, k20, k50, k100, kCustom };

struct CompressTargetEntry {
  CompressTarget target;
  std::string_view word;
  std::optional<double> presetMB;  // the size limit it asks for; 0 is a quick re-encode, none is the user's choice
};

inline constexpr std::array<CompressTargetEntry, 6> kCompressTargets{{
    {CompressTarget::kQuick, "quick", 0.0},
    {CompressTarget::k10, "10", 10.0},
    {CompressTarget::k20, "20", 20.0},
    {CompressTarget::k50, "50", 50.0},
    {CompressTarget::k100, "100", 100.0},
    {CompressTarget::kCustom, "custom", std::nullopt},
}};

constexpr const CompressTargetEntry& TargetEntry(CompressTarget target) {
  for (const CompressTargetEntry& entry : kCompressTargets) {
    if (entry.target == target) return entry;
  }
  return kCompressTargets.back();
}

constexpr std::string_view CompressTargetWord(CompressTarget target) { return TargetEntry(target).word; }

// Exact: "Quick" is no target.
constexpr std::optional<CompressTarget> ReadCompressTarget(std::string_view word) {
  for (const CompressTargetEntry& entry : kCompressTargets) {
    if (entry.word == word) return entry.target;
  }
  return std::nullopt;
}

// A conversion's output format, which is also the output's extension.
enum class AudioFormat { kMP3, kM4A, kWAV };

inline constexpr WordTable<AudioFormat, 3> kAudioFormats{{
    {AudioFormat::kMP3, "mp3"},
    {AudioFormat::kM4A, "m4a"},
    {AudioFormat::kWAV, "wav"},
}};

constexpr std::string_view AudioFormatWord(AudioFormat format) { return WordOf(kAudioFormats, format); }

// `word` lower-cased: a format reads in any letter case.
constexpr std::optional<AudioFormat> ReadAudioFormat(std::string_view lowerWord) {
  return ChoiceOf(kAudioFormats, lowerWord);
}

}  // namespace quillon
