#pragma once
// The worker's machine stream: one compact JSON object per line on standard output.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "input_result.h"
#include "translation.h"

namespace shrinkmill {

using Event = nlohmann::json;
using quillon::N_;

// Where events go. Standard output in the program, a buffer in tests.
class EventWriter {
 public:
  virtual ~EventWriter() = default;
  virtual void WriteLine(std::string_view line) = 0;  // `line` ends with its line feed
};

// Writes each line straight to file descriptor 1, so nothing waits in a buffer.
class StdoutEventWriter final : public EventWriter {
 public:
  void WriteLine(std::string_view line) override;
};

class BufferEventWriter final : public EventWriter {
 public:
  void WriteLine(std::string_view line) override { text.append(line); }
  std::string text;
};

// Compact UTF-8 JSON and a line feed. Invalid UTF-8 (in a path) becomes U+FFFD instead of throwing.
std::string SerializeEvent(const Event& event);

// The one function that writes to the machine stream.
void Emit(EventWriter& writer, const Event& event);

// Progress fractions for one "-progress" line of ffmpeg; nothing for lines other than "out_time_us=".
std::optional<double> AnalysisFraction(std::string_view line, double duration);
std::optional<double> EncodeFraction(std::string_view line, double duration, bool secondPass);

// The reporters of one input, bound to its path, name, size, index and total.
class InputReporter {
 public:
  InputReporter(EventWriter& writer, std::string input, std::string name, std::uint64_t originalBytes,
                std::size_t index, std::size_t total)
      : writer_(writer), input_(std::move(input)), name_(std::move(name)), originalBytes_(originalBytes),
        index_(index), total_(total) {}

  void ReportState(std::string_view detail) const;
  // The input's result event, the only place a result becomes one.
  Event ResultEvent(const InputResult& result) const;
  void ReportResult(const InputResult& result) const;
  void AnalysisProgress(std::string_view line, double duration) const;
  void EncodeProgress(std::string_view line, double duration, bool secondPass) const;

  const std::string& input() const { return input_; }
  const std::string& name() const { return name_; }
  std::uint64_t originalBytes() const { return originalBytes_; }

 private:
  void EmitProgress(double fraction) const;

  EventWriter& writer_;
  std::string input_;
  std::string name_;
  std::uint64_t originalBytes_;
  std::size_t index_;
  std::size_t total_;
};

// The run's closing event: its counts, and whether it was cancelled.
Event SummaryEvent(std::uint64_t successes, std::uint64_t failures, std::uint64_t skips, bool cancelled);

// State texts. Events carry them in English for every reader; the host shows them in the
// user's language from the catalog, hence the marks.
inline constexpr std::string_view kReadingVideo = N_("Reading video…");
inline constexpr std::string_view kAnalysingPass = N_("Analysing video for precise compression (pass 1 of 2)…");
inline constexpr std::string_view kSecondPass = N_("Compressing video (pass 2 of 2)…");
inline constexpr std::string_view kCompressingLocally = N_("Compressing locally…");
inline constexpr std::string_view kAdjustingToFit = N_("Adjusting to fit the size limit…");
inline constexpr std::string_view kCheckingOutput = N_("Checking the compressed video…");

// Result messages.
inline constexpr std::string_view kCancelledEarly = N_("Cancelled");
inline constexpr std::string_view kCancelledKept = N_("Cancelled. Original kept.");
inline constexpr std::string_view kUnreadable = N_("Cannot read this video. The file may be damaged or unsupported.");
inline constexpr std::string_view kAlreadySmall = N_("Already below the size limit. Original kept.");
inline constexpr std::string_view kLimitTooSmall =
    N_("This size is too small for the full video. Choose a larger limit or a shorter clip.");
inline constexpr std::string_view kHighlyCompressed = N_("This video is already highly compressed. Original kept.");
inline constexpr std::string_view kFolderNotWritable =
    N_("Cannot write to this folder. Check its permissions or copy the video to a writable folder.");
inline constexpr std::string_view kAnalysisFailed = N_("Video analysis failed. Original kept.");
inline constexpr std::string_view kNoVideoGenerated = N_("No video was generated. Original kept.");
inline constexpr std::string_view kNotSmaller = N_("Compression did not make this video smaller. Original kept.");
inline constexpr std::string_view kValidationFailed = N_("The compressed video did not pass validation. Original kept.");
inline constexpr std::string_view kSaveFailed = N_("Could not save the compressed video. Original kept.");
inline constexpr std::string_view kCouldNotFit = N_("Could not fit this video within the limit. Try a larger size.");
inline constexpr std::string_view kNoSpace = N_("Not enough free space in this folder. Original kept.");

// The encoding-failed detail (quillon::EncodingFailedText) naming the compression log where
// the host puts it (the shared log folder rule, from this process's environment, which it
// inherits from the host), "~/..." inside the home folder. Worked out once.
const std::string& EncodingFailedDetail();

}  // namespace shrinkmill
