// The per-input pipeline and the input loop, with scripted ffprobe and ffmpeg runs.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cancellation.h"
#include "compress.h"
#include "event_fixtures.h"
#include "exit_statuses.h"
#include "fake_runner.h"
#include "hardware_encoder.h"
#include "scratch_folder.h"
#include "output_files.h"

namespace shrinkmill {
namespace {

using nlohmann::json;
using testing::FakeRunner;
using testing::FakeStep;
using testing::FolderNames;
using testing::IsEvent;
using testing::RemoveTree;
using testing::Summary;
using Texts = std::vector<std::string>;
using quillon::WorkerEventType;
namespace member = quillon::event_member;

// Builds the JSON that ffprobe prints for an H.264 file, with numbers such as bit_rate as strings,
// as ffprobe writes them. The only duration is the container's: neither stream states one, so 60
// becomes "60.000000" under format and the pipeline has to take the clip's length from there.
std::string ProbeJson(double duration, int width = 1920, int height = 1080, bool audio = true) {
  // Rates above the budgets below, as a file larger than its limit has; these inputs are small
  // files standing in for large ones.
  json streams = json::array({{{"index", 0},
                               {"codec_type", "video"},
                               {"codec_name", "h264"},
                               {"bit_rate", "9000000"},
                               {"width", width},
                               {"height", height},
                               {"sample_aspect_ratio", "1:1"},
                               {"disposition", {{"attached_pic", 0}}}}});
  if (audio) streams.push_back({{"index", 1}, {"codec_type", "audio"}, {"codec_name", "aac"}, {"bit_rate", "256000"}});
  return json{{"streams", streams}, {"format", {{"duration", std::to_string(duration)}}}}.dump();
}

// Splits the writer's text into one parsed event per line. Text after the last newline is dropped,
// so an event counts only once its line is complete. A line that is not JSON makes json::parse
// throw, which fails the calling test.
std::vector<json> EventLines(const std::string& text) {
  std::vector<json> parsed;
  std::size_t start = 0;
  for (std::size_t feed; (feed = text.find('\n', start)) != std::string::npos; start = feed + 1) {
    parsed.push_back(json::parse(text.substr(start, feed - start)));
  }
  return parsed;
}

const HardwareEncoder kNvenc{HardwareApi::kNvenc, {}};

// A program run that ends with the given status and output. FakeStep's members are, in order, the
// exit status, the whole output, the lines passed on while running, the size of the file written,
// and a callback run during the step.
FakeStep Printed(int status, std::string output) { return {status, std::move(output), {}, {}, {}}; }
FakeStep ProbeStep(double duration) { return Printed(0, ProbeJson(duration)); }
// One ffmpeg pass that reports a single progress point, 1,000,000 µs or 1 s into the clip. An
// empty `bytes` means the pass leaves no output file, as an analysis pass does. That differs from
// 0, which stands for an empty file.
FakeStep PassStep(std::optional<std::uint64_t> bytes, int status = 0) {
  return {status, "", {"frame=1", "out_time_us=1000000"}, bytes, {}};
}

// Gives each test a scratch folder with one small clip, a scripted runner and a buffer for the
// events. The runner answers the programs in the order of runner.steps and logs them in
// runner.calls. A test therefore fills the steps first, calls CompressClip, then reads the calls,
// the events and the folder. The order of the steps is itself a statement about the order in which
// the pipeline starts its programs.
class WorkerPipeline : public ::testing::Test {
 protected:
  // Resets every member instead of relying on a fresh object, because the table tests call
  // TearDown and SetUp again for each case within one test.
  void SetUp() override {
    cancelled.store(0);
    runner.steps.clear();
    runner.calls.clear();
    events.text.clear();
    freeBytes = 1000000000000;
    spaceAskedFor.clear();
    folder = testing::MakeScratchFolder("worker_pipeline");
    ASSERT_FALSE(folder.empty());
    input = folder + "/clip.mov";
    // The temporary stream closes at the end of the statement, so all 10 bytes are on disk before
    // the pipeline looks at the file. Tests rely on that size, for example as the reporter's
    // originalBytes.
    std::ofstream(input) << "0123456789";
  }
  void TearDown() override {
    // The cancellation flag lives outside the fixture, so a value left at 1 would stop the next
    // test or case before its first input.
    cancelled.store(0);
    RemoveTree(folder);
  }

  // One case of a table on a fresh fixture: the runner answers the input's probe, then `steps`.
  void StartCase(const std::vector<FakeStep>& steps) {
    // TearDown has to come first: SetUp overwrites `folder`, and the previous case's folder could
    // then no longer be removed. The steps are assigned last because SetUp clears them. Whatever a
    // case changes on the fixture, such as freeBytes or the input's content, must likewise come
    // after this call.
    TearDown();
    SetUp();
    runner.steps = {ProbeStep(60)};
    runner.steps.insert(runner.steps.end(), steps.begin(), steps.end());
  }

  // A machine whose search found NVENC, unless told otherwise.
  InputResult CompressClip(double limitMB, Resolution resolution = Resolution::Auto, bool mute = false,
                           std::optional<HardwareEncoder> hardware = kNvenc) {
    // The free space is read through `this` at the moment of the question, so a step that changes
    // freeBytes while it runs affects what the pipeline learns afterwards.
    WorkerIO io{runner, events, "/home/u", HardwareSearch::Found(std::move(hardware)),
                [this](const std::string& asked) {
                  spaceAskedFor.push_back(asked);
                  return freeBytes;
                }};
    return Compress(io, ReporterFor(events, input, 0, 1), limitMB, resolution, mute, "/b/ffmpeg", "/b/ffprobe");
  }

  std::vector<json> Events() const { return EventLines(events.text); }

  // The texts of the state events in the order written. Other events are left out, so a test can
  // compare the list exactly, whatever progress was reported in between.
  Texts States() const {
    Texts states;
    for (const json& event : Events()) {
      if (IsEvent(event, WorkerEventType::kState)) states.push_back(event[member::kDetail]);
    }
    return states;
  }

  // Argument `position` (from 1) of each ffmpeg call.
  Texts FfmpegArgument(std::size_t position) const {
    // Positions count from 1, so 13 reads index 12. The tests use 11 for the filter chain, 13 for
    // the video codec and 15 for the video bit rate. Adding an argument ahead of these in the
    // pass's command line shifts them all. A call that is too short makes at() throw instead of
    // yielding a wrong value.
    Texts values;
    for (const auto& call : runner.calls) {
      if (call.program == "/b/ffmpeg") values.push_back(call.arguments.at(position - 1));
    }
    return values;
  }

  // The folder holds the input and, at most, the listed outputs.
  void ExpectFolderHolds(std::set<std::string> outputs) const {
    outputs.insert("clip.mov");
    // The comparison is exact in both directions: a missing output fails, and so does a leftover
    // hidden output, pass log or empty reservation. This is how the tests check the cleanup.
    EXPECT_EQ(FolderNames(folder), outputs);
  }

  std::string folder;
  std::string input;
  // Scripted answers and log of calls. Steps are used up from `steps`, so an empty list at the end
  // shows that every scripted run took place.
  FakeRunner runner;
  BufferEventWriter events;
  std::optional<std::uint64_t> freeBytes = 1000000000000;  // what the input's file system has free
  Texts spaceAskedFor;
};

TEST_F(WorkerPipeline, HardwareOutputTooLargeRetriesWithLibx264AtALowerRate) {
  // In order: the input's probe, a hardware pass of 23 MB that exceeds the 20 MB limit, the
  // analysis, a final pass of 15 MB, and the probe of the result. No probe follows the oversized
  // file, because the size is checked before the content. The last probe says 60.5 s, which is
  // close enough to 60.
  runner.steps = {ProbeStep(60), PassStep(23000000), PassStep({}), PassStep(15000000), ProbeStep(60.5)};
  const InputResult result = CompressClip(20);

  EXPECT_EQ(result, Placed({folder + "/clip_under-20MB.mp4", 15000000}));
  const InputReporter reporter = ReporterFor(events, input, 0, 1);
  EXPECT_EQ(reporter.name(), "clip.mov");
  EXPECT_EQ(reporter.originalBytes(), 10u);
  EXPECT_EQ(States(), (Texts{"Reading video…", "Compressing locally…",
                             "Analysing video for precise compression (pass 1 of 2)…",
                             "Compressing video (pass 2 of 2)…", "Checking the compressed video…"}));
  EXPECT_EQ(FfmpegArgument(13), (Texts{"h264_nvenc", "libx264", "libx264"}));
  // 20 MB over 60 s is 2,666,667 bit/s; 93% of that is 2,480,000, and taking off 128,000 for the
  // sound leaves 2,352,000. The retry scales by the overshoot and aims at 0.88 of the limit:
  // 2,352,000 × 20/23 × 0.88 = 1,799,791. Both passes of an attempt must carry the same rate.
  EXPECT_EQ(FfmpegArgument(15), (Texts{"2352000", "1799791", "1799791"}));
  // With Resolution::Auto the picture size follows the rate: the first attempt may keep 1920x1080,
  // while the lower rate of the retry brings the bounds down to 1280x720. The min() keeps a
  // smaller input from being enlarged.
  EXPECT_NE(FfmpegArgument(11)[0].find("min(iw,1920)':h='min(ih,1080)"), std::string::npos);
  EXPECT_NE(FfmpegArgument(11)[1].find("min(iw,1280)':h='min(ih,720)"), std::string::npos);
  // Each pass reports its own progress range: single pass, analysis, second pass.
  Texts fractions;
  // Each pass reports second 1 of 60. A single pass gives 1/60 = 0.0167. In two passes the
  // analysis fills the first half, 1/120 = 0.0083, and the final pass the second, 0.5 + 1/120 =
  // 0.5083.
  for (const json& event : Events()) {
    if (IsEvent(event, WorkerEventType::kProgress)) fractions.push_back(event[member::kFraction].dump());
  }
  EXPECT_EQ(fractions, (Texts{"0.016666666666666666", "0.008333333333333333", "0.5083333333333333"}));
  ExpectFolderHolds({"clip_under-20MB.mp4"});
  struct stat attributes {};
  ASSERT_TRUE(result.placed);
  ASSERT_EQ(stat(result.placed->path.c_str(), &attributes), 0);
  EXPECT_EQ(attributes.st_size, 15000000);
}

// One row per way an attempt can end. A hardware attempt that fails or is refused is followed by
// libx264, while a failure of libx264 itself ends the input with an error. For a 60 s clip the
// rows also bracket the duration tolerance: an output of 61.1 s is accepted and one of 61.3 s
// refused.
TEST_F(WorkerPipeline, AttemptOutcomes) {
  const struct {
    const char* label;
    // 0 selects quick mode: no size to hit, a single pass per attempt, and an output that must be
    // smaller than the input. With a limit, the planned rate picks the first encoder: 5 MB gives
    // 492,000 bit/s and starts with libx264 although NVENC is available, while 20 MB gives
    // 2,352,000 and starts with NVENC.
    double limitMB;
    std::vector<FakeStep> steps;  // after the input's probe
    ResultKind kind;
    std::string_view detail;
    Texts codecs;
    Texts states;  // after "Reading video…"
  } cases[] = {
      {"hardware pass fails", 20, {PassStep({}, 1), PassStep({}), PassStep(9000000), ProbeStep(60)}, ResultKind::kSuccess,
       {}, {"h264_nvenc", "libx264", "libx264"},
       {"Compressing locally…", "Analysing video for precise compression (pass 1 of 2)…",
        "Compressing video (pass 2 of 2)…", "Checking the compressed video…"}},
      {"quick mode falls back in one pass", 0, {PassStep({}, 1), PassStep(6), ProbeStep(60)}, ResultKind::kSuccess, {},
       {"h264_nvenc", "libx264"},
       {"Compressing locally…", "Adjusting to fit the size limit…", "Checking the compressed video…"}},
      {"analysis fails", 5, {PassStep({}, 1)}, ResultKind::kError, kAnalysisFailed, {"libx264"},
       {"Analysing video for precise compression (pass 1 of 2)…"}},
      {"libx264 final pass fails", 5, {PassStep({}), PassStep({}, 1)}, ResultKind::kError, EncodingFailedDetail(),
       {"libx264", "libx264"},
       {"Analysing video for precise compression (pass 1 of 2)…", "Compressing video (pass 2 of 2)…"}},
      {"encoder writes nothing", 5, {PassStep({}), PassStep({})}, ResultKind::kError, kNoVideoGenerated, {"libx264", "libx264"},
       {"Analysing video for precise compression (pass 1 of 2)…", "Compressing video (pass 2 of 2)…"}},
      {"encoder writes an empty file", 5, {PassStep({}), PassStep(0)}, ResultKind::kError, kNoVideoGenerated,
       {"libx264", "libx264"},
       {"Analysing video for precise compression (pass 1 of 2)…", "Compressing video (pass 2 of 2)…"}},
      {"quick output not smaller", 0, {PassStep(12000000)}, ResultKind::kSkipped, kNotSmaller, {"h264_nvenc"},
       {"Compressing locally…"}},
      {"libx264 output's duration off", 5, {PassStep({}), PassStep(100), ProbeStep(61.3)}, ResultKind::kError,
       kValidationFailed, {"libx264", "libx264"},
       {"Analysing video for precise compression (pass 1 of 2)…", "Compressing video (pass 2 of 2)…",
        "Checking the compressed video…"}},
      {"duration within tolerance", 20, {PassStep(100), ProbeStep(61.1)}, ResultKind::kSuccess, {}, {"h264_nvenc"},
       {"Compressing locally…", "Checking the compressed video…"}},
      {"libx264 output without video", 5,
       {PassStep({}), PassStep(100), Printed(0, R"({"streams":[],"format":{"duration":"60"}})")}, ResultKind::kError,
       kValidationFailed, {"libx264", "libx264"},
       {"Analysing video for precise compression (pass 1 of 2)…", "Compressing video (pass 2 of 2)…",
        "Checking the compressed video…"}},
      {"libx264 output's probe fails", 5, {PassStep({}), PassStep(100), Printed(1, "")}, ResultKind::kError,
       kValidationFailed, {"libx264", "libx264"},
       {"Analysing video for precise compression (pass 1 of 2)…", "Compressing video (pass 2 of 2)…",
        "Checking the compressed video…"}},
      // A hardware encoder's file that validation refuses costs an attempt, like its failure.
      {"hardware output's duration off", 20,
       {PassStep(100), ProbeStep(61.3), PassStep({}), PassStep(100), ProbeStep(60)}, ResultKind::kSuccess, {},
       {"h264_nvenc", "libx264", "libx264"},
       {"Compressing locally…", "Checking the compressed video…",
        "Analysing video for precise compression (pass 1 of 2)…", "Compressing video (pass 2 of 2)…",
        "Checking the compressed video…"}},
      {"hardware output without video", 20,
       {PassStep(100), Printed(0, R"({"streams":[],"format":{"duration":"60"}})"), PassStep({}), PassStep(100),
        Printed(1, "")},
       ResultKind::kError, kValidationFailed, {"h264_nvenc", "libx264", "libx264"},
       {"Compressing locally…", "Checking the compressed video…",
        "Analysing video for precise compression (pass 1 of 2)…", "Compressing video (pass 2 of 2)…",
        "Checking the compressed video…"}},
      {"quick: hardware output refused", 0, {PassStep(6), Printed(1, ""), PassStep(6), ProbeStep(60)},
       ResultKind::kSuccess, {}, {"h264_nvenc", "libx264"},
       {"Compressing locally…", "Checking the compressed video…", "Adjusting to fit the size limit…",
        "Checking the compressed video…"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    StartCase(c.steps);
    // The label decides the input's size, so a quick row must keep a label that begins with
    // "quick". Quick mode compares the output with the input, and the fixture's 10 bytes would not
    // give a realistic rate. Exactly 12,000,000 bytes lets the row with an output of the same size
    // show that equal counts as not smaller.
    if (std::string(c.label).starts_with("quick")) std::ofstream(input) << std::string(12000000, 'v');
    const InputResult result = CompressClip(c.limitMB);
    EXPECT_EQ(result.kind, c.kind) << result.detail;
    EXPECT_EQ(result.detail, c.detail);
    EXPECT_EQ(FfmpegArgument(13), c.codecs);
    Texts states = c.states;
    states.insert(states.begin(), "Reading video…");
    EXPECT_EQ(States(), states);
    // A step left over means the pipeline stopped earlier than the row says, for instance by
    // skipping the validation.
    EXPECT_TRUE(runner.steps.empty());
    const std::string output = c.limitMB > 0 ? "clip_under-" + std::to_string(int(c.limitMB)) + "MB.mp4"
                                             : "clip_compressed.mp4";
    // Without a placed output, only the input may remain. A failed attempt has to remove its
    // reserved name as well as its hidden file.
    ExpectFolderHolds(result.placed ? std::set<std::string>{output} : std::set<std::string>{});
  }
}

// Space matters at two points: before the first pass, where 12 MB free is too little and 20 MB is
// enough, and after a failed pass, where a new reading decides between kNoSpace and the pass's own
// error. Bytes already written by the failed pass are added back. With 3 MB left and 12 MB written
// there was room, so the encoder is to blame; with 3 MB left and nothing written there was not.
TEST_F(WorkerPipeline, RunningOutOfSpace) {
  // 5 MB over 60 s: two passes, needing about 12.5 MB beside the input with their statistics.
  const auto fills = [this](FakeStep step, std::uint64_t left) {
    // The callback runs while the step does, so the first space check still sees the old value and
    // the check after the failure sees `left`. The step is taken by value, which leaves the
    // caller's copy without a callback.
    step.during = [this, left] { freeBytes = left; };
    return step;
  };
  const struct {
    const char* label;
    // An empty value stands for a file system whose free space cannot be read. Encoding then goes
    // ahead, and a failure is reported as the pass's own.
    std::optional<std::uint64_t> freeAtStart;
    std::vector<FakeStep> steps;  // after the input's probe
    // Empty for a row that succeeds; the loop derives the expected kind from it.
    std::string_view detail;
  } cases[] = {
      {"too little before the first pass: no pass runs", 12000000, {}, kNoSpace},
      {"nothing known of the space: encoded", std::nullopt, {PassStep({}), PassStep(100), ProbeStep(60)}, {}},
      {"nothing known of the space: a failed pass's own failure", std::nullopt, {PassStep({}, 1)}, kAnalysisFailed},
      {"the disk fills during the analysis", 20000000, {fills(PassStep({}, 1), 0)}, kNoSpace},
      {"the disk fills during the final pass", 20000000, {PassStep({}), fills(PassStep(4000, 1), 100000)}, kNoSpace},
      {"the final pass writes nothing on a full disk", 20000000, {PassStep({}), fills(PassStep({}), 0)}, kNoSpace},
      {"another file took the room meanwhile", 20000000, {PassStep({}), fills(PassStep({}, 1), 3000000)}, kNoSpace},
      {"room enough: the analysis's own failure", 20000000, {PassStep({}, 1)}, kAnalysisFailed},
      {"room enough: the final pass's own failure", 20000000, {PassStep({}), PassStep({}, 1)},
       EncodingFailedDetail()},
      {"the room the failed output took counts as free", 20000000, {PassStep({}), fills(PassStep(12000000, 1), 3000000)},
       EncodingFailedDetail()},
      {"room enough: nothing written", 20000000, {PassStep({}), PassStep({})}, kNoVideoGenerated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    StartCase(c.steps);
    // Must follow StartCase, whose SetUp puts the value back to 1,000,000,000,000.
    freeBytes = c.freeAtStart;
    const InputResult result = CompressClip(5);
    EXPECT_EQ(result.kind, c.detail.empty() ? ResultKind::kSuccess : ResultKind::kError);
    EXPECT_EQ(result.detail, c.detail);
    EXPECT_TRUE(runner.steps.empty());
    EXPECT_EQ(spaceAskedFor.front(), folder) << "the input's folder, where the output and pass logs go";
    ExpectFolderHolds(result.placed ? std::set<std::string>{"clip_under-5MB.mp4"} : std::set<std::string>{});
  }
}

TEST_F(WorkerPipeline, FourOversizedAttemptsEndWithoutFitting) {
  runner.steps = {ProbeStep(60), PassStep({}), PassStep(50000000), PassStep({}), PassStep(50000000),
                  PassStep({}),  PassStep(50000000), PassStep({}), PassStep(50000000)};
  const InputResult result = CompressClip(5);
  EXPECT_EQ(result.kind, ResultKind::kError);
  EXPECT_EQ(result.detail, kCouldNotFit);
  // 5 MB over 60 s plans 492000; each retry aims at 0.88 of the limit, never below 40000.
  EXPECT_EQ(FfmpegArgument(15), (Texts{"492000", "492000", "43296", "43296", "40000", "40000", "40000", "40000"}));
  EXPECT_TRUE(runner.steps.empty());
  ExpectFolderHolds({});
}

TEST_F(WorkerPipeline, CancellationDuringAnalysisRunsNoFinalPassAndCleansUp) {
  FakeStep analysis = PassStep({});
  // Runs in the middle of the analysis. It reads the command line of the running pass from
  // runner.calls.back(), which works because the runner logs a call before it runs the callback.
  analysis.during = [&] {
    // What ffmpeg leaves while it runs: the pass logs beside the hidden output.
    const std::string prefix = runner.calls.back().arguments.at(runner.calls.back().arguments.size() - 7);
    std::ofstream(prefix + "-0.log") << "x";
    std::ofstream(prefix + "-0.log.mbtree") << "x";
    std::ofstream(prefix + "-0.log.temp") << "x";
    // The pass-log prefix is the hidden output's path plus five characters, so cutting those off
    // gives the path of the output itself. Together with the three logs, this puts every kind of
    // leftover in the folder that the cleanup has to find.
    std::ofstream(prefix.substr(0, prefix.size() - 5)) << "x";
    // The pass still ends with status 0, so the exit status alone does not reveal the
    // cancellation. The pipeline has to look at the flag between the passes.
    cancelled.store(1);
  };
  // The third step is there on purpose and must stay unused. If the pipeline went on, it would
  // find a final pass that succeeds, and the count of calls would show it.
  runner.steps = {ProbeStep(60), analysis, PassStep(100)};
  const InputResult result = CompressClip(5);
  EXPECT_EQ(result.kind, ResultKind::kCancelled);
  EXPECT_EQ(result.detail, kCancelledKept);
  EXPECT_EQ(runner.calls.size(), 2u) << "no final pass after a cancelled analysis";
  ExpectFolderHolds({});
}

// A writer that fails on the first progress line, as a full disk or memory might.
class FailingWriter final : public EventWriter {
 public:
  // State events go through, so the pipeline gets as far as the running pass before the write
  // throws. The exception then starts inside the handling of ffmpeg's progress, with files already
  // made.
  void WriteLine(std::string_view line) override {
    if (IsEvent(json::parse(line), WorkerEventType::kProgress)) throw std::runtime_error("write");
  }
};

TEST_F(WorkerPipeline, AnExceptionWhileEncodingStillRemovesEverythingMade) {
  runner.steps = {ProbeStep(60), PassStep(100)};
  FailingWriter failing;
  WorkerIO io{runner, failing, "/home/u"};
  // The exception must reach the caller unchanged instead of becoming a result. Compress does not
  // return normally here, so the removal of its files has to happen while the stack unwinds.
  EXPECT_THROW(Compress(io, ReporterFor(failing, input, 0, 1), 20, Resolution::Auto, false, "/b/ffmpeg", "/b/ffprobe"),
               std::runtime_error);
  ExpectFolderHolds({});
}

// Two moments at which the program just run has succeeded but the flag is set. After the input's
// probe nothing has been made, and the detail is kCancelledEarly. After the validation a good
// output exists, yet it is thrown away and the detail is kCancelledKept.
TEST_F(WorkerPipeline, CancellationNoticedAfterProbingOrValidating) {
  FakeStep probe = ProbeStep(60);
  probe.during = [] { cancelled.store(1); };
  runner.steps = {probe};
  InputResult result = CompressClip(5);
  EXPECT_EQ(result.detail, kCancelledEarly);
  EXPECT_EQ(result.kind, ResultKind::kCancelled);

  // A fresh folder and, above all, a cleared flag: the first half left it at 1, which would cancel
  // the second half just as early.
  TearDown();
  SetUp();
  FakeStep validation = ProbeStep(60);
  validation.during = [] { cancelled.store(1); };
  runner.steps = {ProbeStep(60), PassStep(100), validation};
  result = CompressClip(20);
  EXPECT_EQ(result.detail, kCancelledKept);
  ExpectFolderHolds({});
}

// Every row must end in the same error without starting ffmpeg. The rows differ in how far the
// reading gets: some are refused on the probe alone, others only after the packets have been
// listed to measure a length.
TEST_F(WorkerPipeline, UnreadableInputs) {
  const struct {
    const char* label;
    FakeStep probe;
    bool emptyFile;
    // Empty when the probe settles the matter. A row with a step here expects one more ffprobe
    // call, so the number of calls checked below is 1 plus the size of this list. The single frame
    // of 0.04 s is measured and still refused.
    std::vector<FakeStep> packets = {};
  } cases[] = {
      {"probe fails", Printed(1, ""), false},
      {"not JSON", Printed(0, "garbage"), false},
      {"JSON but not an object", Printed(0, "[1,2]"), false},
      {"no output", Printed(0, ""), false},
      {"duration N/A, no packets either",
       Printed(0, R"({"streams":[{"codec_type":"video","index":0}],"format":{"duration":"N/A"}})"), false, {FakeStep{}}},
      {"audio only", Printed(0, R"({"streams":[{"codec_type":"audio"}],"format":{"duration":"3"}})"), false},
      {"zero bytes, whatever ffprobe says", ProbeStep(60), true},
      {"a picture called clip.mp4: no packets read",
       Printed(0, R"({"streams":[{"codec_type":"video","codec_name":"png","index":0}],"format":{"format_name":"png_pipe"}})"),
       false},
      {"one frame in a format that states no length",
       Printed(0, R"({"streams":[{"codec_type":"video","index":0}],"format":{"format_name":"matroska,webm"}})"), false,
       {FakeStep{0, "", {"0,0.000000,0.040000"}, {}, {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TearDown();
    SetUp();
    // Cuts the file to zero bytes while the scripted probe still claims 60 s, so only the file's
    // size can lead to the refusal.
    if (c.emptyFile) std::ofstream(input, std::ios::trunc);
    runner.steps = {c.probe};
    runner.steps.insert(runner.steps.end(), c.packets.begin(), c.packets.end());
    const InputResult result = CompressClip(5);
    EXPECT_EQ(result.kind, ResultKind::kError);
    EXPECT_EQ(result.detail, kUnreadable);
    EXPECT_EQ(runner.calls.at(0).arguments,
              (Texts{"-v", "error", "-show_streams", "-show_format", "-of", "json", input}));
    EXPECT_EQ(runner.calls.size(), 1 + c.packets.size()) << "nothing but the probe and the packets it needs";
    ExpectFolderHolds({});
  }
}

// With no hardware encoder the first attempt is libx264's own: two passes under a limit, one in
// quick mode. The quick state is therefore "Compressing locally…", not the text about adjusting,
// which belongs to a second attempt.
TEST_F(WorkerPipeline, WithoutTheHardwareEncoderLibx264FromTheFirstAttempt) {
  const struct {
    double limitMB;
    std::vector<FakeStep> steps;
    Texts codecs;
    Texts states;
  } cases[] = {
      {20, {PassStep({}), PassStep(9000000), ProbeStep(60)}, {"libx264", "libx264"},
       {"Analysing video for precise compression (pass 1 of 2)…", "Compressing video (pass 2 of 2)…"}},
      {0, {PassStep(6), ProbeStep(60)}, {"libx264"}, {"Compressing locally…"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limitMB);
    StartCase(c.steps);
    // 12,000,000 bytes over 60 s is 1,600,000 bit/s, which gives quick mode a real input rate to
    // go below; the expected 1,024,000 depends on this size.
    if (c.limitMB == 0) std::ofstream(input) << std::string(12000000, 'v');
    const InputResult result = CompressClip(c.limitMB, Resolution::Auto, false, std::nullopt);
    EXPECT_EQ(result.kind, ResultKind::kSuccess) << result.detail;
    EXPECT_EQ(FfmpegArgument(13), c.codecs);
    // The same rate as the hardware attempt would have had: the output is the fallback's.
    EXPECT_EQ(FfmpegArgument(15).front(), c.limitMB > 0 ? "2352000" : "1024000");
    Texts states = c.states;
    states.insert(states.begin(), "Reading video…");
    states.push_back("Checking the compressed video…");
    EXPECT_EQ(States(), states);
  }
}

// What each ffmpeg call of a run did: "list" (the encoder query), "test <encoder>" (a test
// encode), else the codec of a pass.
Texts FfmpegCalls(const FakeRunner& runner) {
  // Tells the calls apart by their arguments. The codec stands at index 11 in a test encode and at
  // index 12 in a pass, the latter being position 13 of FfmpegArgument. ffprobe runs are skipped,
  // so the list shows the search and the attempts alone.
  Texts calls;
  for (const auto& call : runner.calls) {
    if (call.program != "/b/ffmpeg") continue;
    const auto& arguments = call.arguments;
    if (std::find(arguments.begin(), arguments.end(), "-encoders") != arguments.end()) calls.push_back("list");
    else if (std::find(arguments.begin(), arguments.end(), "lavfi") != arguments.end()) calls.push_back("test " + arguments.at(11));
    else calls.push_back(arguments.at(12));
  }
  return calls;
}

// Lists all three hardware encoders at once. With this text the devices, the choice and the test
// encodes decide what is used, and not the listing. A row that wants a poorer ffmpeg prints a list
// of its own.
constexpr const char* kDebianEncoders =
    " V....D libx264              libx264 H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10 (codec h264)\n"
    " V....D h264_nvenc           NVIDIA NVENC H.264 encoder (codec h264)\n"
    " V..... h264_qsv             H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10 (Intel Quick Sync Video acceleration)\n"
    " V....D h264_vaapi           H.264/AVC (VAAPI) (codec h264)\n";

// Machines played by scripted ffmpeg runs: the search, then the attempts of one input.
TEST_F(WorkerPipeline, StandInMachines) {
  // The first member holds the render nodes and the second says whether an NVIDIA device is
  // present. A render node leads to a test of VA-API and, if that fails, of Quick Sync; an NVIDIA
  // device leads to a test of NVENC. With neither, ffmpeg is not even asked for its encoders.
  const HardwareDevices none, intel{{"/dev/dri/renderD128"}, false}, nvidia{{}, true};
  const Texts twoPasses = {"Analysing video for precise compression (pass 1 of 2)…", "Compressing video (pass 2 of 2)…",
                           "Checking the compressed video…"};
  const auto then = [](Texts first, const Texts& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
  };
  const struct {
    const char* label;
    double limitMB;
    const HardwareDevices& devices;
    // The text of the user's hardware choice, null when unset. "none" skips the search although a
    // device is there. "nvenc" tests NVENC alone, even on the machine that only has a render node.
    const char* variable;
    // The search's runs come between the input's probe and the first pass: the listing, then one
    // run per test encode. A test that times out counts as failed, just like one with status 1.
    std::vector<FakeStep> steps;  // after the input's probe
    Texts calls;
    Texts states;  // after "Reading video…"
  } cases[] = {
      {"no device: nothing asked, libx264", 20, none, nullptr,
       {PassStep({}), PassStep(9000000), ProbeStep(60)}, {"libx264", "libx264"}, twoPasses},
      {"a device whose test encodes fail", 20, intel, nullptr,
       {Printed(0, kDebianEncoders), Printed(1, ""), Printed(kStatusTimedOut, ""), PassStep({}), PassStep(9000000),
        ProbeStep(60)},
       {"list", "test h264_vaapi", "test h264_qsv", "libx264", "libx264"}, twoPasses},
      {"a device that works", 20, intel, nullptr,
       {Printed(0, kDebianEncoders), Printed(0, ""), PassStep(9000000), ProbeStep(60)},
       {"list", "test h264_vaapi", "h264_vaapi"}, {"Compressing locally…", "Checking the compressed video…"}},
      {"output too large", 20, nvidia, nullptr,
       {Printed(0, kDebianEncoders), Printed(0, ""), PassStep(23000000), PassStep({}), PassStep(9000000), ProbeStep(60)},
       {"list", "test h264_nvenc", "h264_nvenc", "libx264", "libx264"}, then({"Compressing locally…"}, twoPasses)},
      {"fails mid-pass", 20, intel, nullptr,
       {Printed(0, kDebianEncoders), Printed(0, ""), PassStep(4000, 1), PassStep({}), PassStep(9000000), ProbeStep(60)},
       {"list", "test h264_vaapi", "h264_vaapi", "libx264", "libx264"}, then({"Compressing locally…"}, twoPasses)},
      {"quick mode: fails mid-pass", 0, intel, nullptr,
       {Printed(0, kDebianEncoders), Printed(0, ""), PassStep(4000, 1), PassStep(6), ProbeStep(60)},
       {"list", "test h264_vaapi", "h264_vaapi", "libx264"},
       {"Compressing locally…", "Adjusting to fit the size limit…", "Checking the compressed video…"}},
      {"VA-API fails, Quick Sync works", 0, intel, nullptr,
       {Printed(0, kDebianEncoders), Printed(1, ""), Printed(0, ""), PassStep(6), ProbeStep(60)},
       {"list", "test h264_vaapi", "test h264_qsv", "h264_qsv"},
       {"Compressing locally…", "Checking the compressed video…"}},
      {"an ffmpeg without VA-API tries Quick Sync alone", 20, intel, nullptr,
       {Printed(0, " V....D libx264   libx264\n V..... h264_qsv     QSV\n"), Printed(0, ""), PassStep(9000000),
        ProbeStep(60)},
       {"list", "test h264_qsv", "h264_qsv"}, {"Compressing locally…", "Checking the compressed video…"}},
      {"an ffmpeg that cannot list: the test encode decides", 20, nvidia, nullptr,
       {Printed(1, ""), Printed(0, ""), PassStep(9000000), ProbeStep(60)},
       {"list", "test h264_nvenc", "h264_nvenc"}, {"Compressing locally…", "Checking the compressed video…"}},
      {"turned off", 20, intel, "none", {PassStep({}), PassStep(9000000), ProbeStep(60)}, {"libx264", "libx264"},
       twoPasses},
      {"pinned to NVENC", 20, intel, "nvenc",
       {Printed(0, kDebianEncoders), Printed(0, ""), PassStep(9000000), ProbeStep(60)},
       {"list", "test h264_nvenc", "h264_nvenc"}, {"Compressing locally…", "Checking the compressed video…"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    StartCase(c.steps);
    if (c.limitMB == 0) std::ofstream(input) << std::string(12000000, 'v');
    const HardwareDevices devices = c.devices;
    WorkerIO io{runner, events, "/home/u", HardwareSearch(ReadHardwareChoice(c.variable), [&] { return devices; })};
    const InputResult result =
        Compress(io, ReporterFor(events, input, 0, 1), c.limitMB, Resolution::Auto, false, "/b/ffmpeg", "/b/ffprobe");
    EXPECT_EQ(result.kind, ResultKind::kSuccess) << result.detail;
    EXPECT_EQ(FfmpegCalls(runner), c.calls);
    EXPECT_EQ(States(), then({"Reading video…"}, c.states));
    EXPECT_TRUE(runner.steps.empty());
    // The rate of the plan in the first attempt, whichever encoder makes it.
    const auto firstPass = std::find_if(runner.calls.begin(), runner.calls.end(), [](const auto& call) {
      // The listing and the test encodes also start ffmpeg, so a pass is recognised by its length
      // and by "-y" at index 4. The length is tested before the index is used, since the listing
      // is a short call.
      return call.program == "/b/ffmpeg" && call.arguments.size() > 20 && call.arguments[4] == "-y";
    });
    // Stops the test before the iterator is dereferenced, in case no pass was found.
    ASSERT_NE(firstPass, runner.calls.end());
    EXPECT_EQ(firstPass->arguments.at(14), c.limitMB > 0 ? "2352000" : "1024000");
  }
}

// One search result serves all inputs of a run, and it is obtained only when a plan first asks for
// hardware. The long clip finishes with libx264 before any encoder is listed, the second input
// pays for the search, and the third goes straight to the encoder found.
TEST_F(WorkerPipeline, TheSearchWaitsForTheFirstInputThatWantsItAndIsMadeOnce) {
  // 20 MB over 600 s plans 120,000 bit/s of picture: libx264. Over 60 s, 2,352,000: hardware.
  const std::string longClip = folder + "/long.mov", first = folder + "/a.mov", second = folder + "/b.mov";
  for (const std::string& path : {longClip, first, second}) std::ofstream(path) << "0123456789";
  // One line of steps per input. The second holds the search: the listing, a VA-API test that
  // fails and a Quick Sync test that works. The third has no such runs, so a repeated search would
  // take the pass's step for its listing and upset the script.
  runner.steps = {ProbeStep(600), PassStep({}), PassStep(100), ProbeStep(600),
                  ProbeStep(60), Printed(0, kDebianEncoders), Printed(1, ""), Printed(0, ""), PassStep(100), ProbeStep(60),
                  ProbeStep(60), PassStep(100), ProbeStep(60)};
  int searches = 0;
  WorkerIO io{runner, events, "/home/u", HardwareSearch({}, [&] {
                ++searches;
                return HardwareDevices{{"/dev/dri/renderD128"}, false};
              })};
  EXPECT_EQ(CompressAll(io, {20, Resolution::Auto, false, {longClip, first, second}}, "/b/ffmpeg", "/b/ffprobe"), 0);
  EXPECT_EQ(FfmpegCalls(runner), (Texts{"libx264", "libx264", "list", "test h264_vaapi", "test h264_qsv", "h264_qsv",
                                        "h264_qsv"}));
  EXPECT_EQ(searches, 1);
  EXPECT_TRUE(runner.steps.empty());
}

// ffprobe's description with a video stream (index 0) and an audio stream (index 1), each with
// the given members.
FakeStep Described(json format, json videoMembers, json audioMembers = json::object()) {
  // A rate above the budgets below, as a file larger than its limit has.
  json video = {{"index", 0}, {"codec_type", "video"}, {"codec_name", "vp9"}, {"width", 640}, {"height", 360},
                {"bit_rate", "9000000"}};
  // update() replaces members of the same name and adds the rest, so a case can state a start time
  // or a tag and keep the defaults for everything else.
  video.update(videoMembers);
  json audio = {{"index", 1}, {"codec_type", "audio"}, {"codec_name", "opus"}, {"bit_rate", "256000"}};
  audio.update(audioMembers);
  return Printed(0, json{{"streams", {video, audio}}, {"format", std::move(format)}}.dump());
}
// A null video duration leaves the member out of the stream altogether, whereas formatDuration is
// written as given, including null and "N/A". Both forms have to be read as an unstated length.
FakeStep ProbeWithAudio(json formatDuration, json videoDuration) {
  return Described({{"duration", formatDuration}},
                   videoDuration.is_null() ? json::object() : json{{"duration", videoDuration}});
}

// The packet lines of ffprobe for a video and an audio stream, ending at the given times.
FakeStep Packets(double video, double audio, double videoStart = 0) {
  FakeStep step;
  // Each line holds the stream index, the start and the length. The last packet of a stream starts
  // one packet length before its end: Packets(60, 63) closes with a video packet at 59.966667 and
  // an audio packet at 62.980000. The line with N/A has no time and must not disturb the
  // measurement.
  step.lines = {"0," + std::to_string(videoStart) + ",0.033333", "1,0.000000,0.020000", "1,N/A,0.020000",
                "0," + std::to_string(video - 0.033333) + ",0.033333", "1," + std::to_string(audio - 0.02) + ",0.020000"};
  return step;
}

// The expected length depends on what the output contains. A muted output lasts as long as the
// picture, and one with sound as long as the longer stream. In the row that starts near 10 s, the
// stated 14 s count from zero, so the clip plays 14 − 9.977 = 4.023 s and an output of 4.04 s
// fits.
TEST_F(WorkerPipeline, HowLongTheOutputPlays) {
  const struct {
    const char* label;
    bool mute;
    std::vector<FakeStep> probing;  // the input's probe and, when needed, its packets
    // 0 means that no output is expected, and the loop then scripts no passes.
    double outputDuration;          // what the output probes at
    std::string_view failure;       // empty for a success
    // With the picture from 2 s to 4 s and the sound removed, the output lasts 2 s and the filter
    // chain must begin by resetting the timestamps. If the sound is kept, the shift must be
    // absent, or picture and sound would drift apart by 2 s.
    bool startsAtVideo = false;     // the filter chain shifts the picture to the output's start
  } cases[] = {
      {"no container duration: measured from the packets", false, {ProbeWithAudio("N/A", nullptr), Packets(60, 60)},
       60, {}},
      {"nothing measurable", false, {ProbeWithAudio("N/A", nullptr), FakeStep{}}, 0, kUnreadable},
      {"the video's own duration stated", false, {ProbeWithAudio(nullptr, "60.0")}, 60, {}},
      {"mute: audio runs longer than the video", true, {ProbeWithAudio("63", "60.0")}, 60, {}},
      {"mute: the video's length measured", true, {ProbeWithAudio("63", nullptr), Packets(60, 63)}, 60, {}},
      {"keep: the output holds the longer audio", false, {ProbeWithAudio("63", "60.0")}, 63, {}},
      {"mute: an output as long as the audio is wrong", true, {ProbeWithAudio("63", "60.0")}, 63, kValidationFailed},
      {"times from 10 s, a duration counted from zero", false,
       {Described({{"start_time", "9.977000"}, {"duration", "14.000000"}},
                  {{"start_time", "10.000000"}, {"tags", {{"DURATION", "00:00:14.000000000"}}}},
                  {{"start_time", "9.977000"}, {"tags", {{"DURATION", "00:00:14.000000000"}}}})},
       4.04, {}},
      {"mute: the picture 2 s after the sound, no lengths", true,
       {Described({{"start_time", "0.000000"}, {"duration", "N/A"}}, {{"start_time", "2.000000"}}),
        Packets(4, 4, 2)},
       2, {}, true},
      {"keep: the picture 2 s after the sound, no lengths", false,
       {Described({{"start_time", "0.000000"}, {"duration", "N/A"}}, {{"start_time", "2.000000"}}),
        Packets(4, 4, 2)},
       4, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TearDown();
    SetUp();
    // Replaces the whole script, since the input's probe differs in each row. StartCase would put
    // its own 60 s probe in front.
    runner.steps.assign(c.probing.begin(), c.probing.end());
    // libx264, whose output's refusal is final.
    if (c.outputDuration > 0) {
      runner.steps.insert(runner.steps.end(), {PassStep({}), PassStep(100), ProbeStep(c.outputDuration)});
    }
    const InputResult result = CompressClip(20, Resolution::Auto, c.mute, std::nullopt);
    EXPECT_EQ(result.kind, c.failure.empty() ? ResultKind::kSuccess : ResultKind::kError) << result.detail;
    EXPECT_EQ(result.detail, c.failure);
    EXPECT_TRUE(runner.steps.empty());
    if (c.probing.size() > 1) {
      EXPECT_EQ(runner.calls.at(1).arguments, (Texts{"-v", "error", "-show_entries",
                                                     "packet=stream_index,pts_time,duration_time,size", "-of", "csv=p=0",
                                                     input}));
    }
    const Texts filters = FfmpegArgument(11);
    // An unreadable input never reaches ffmpeg and so has no filter chain to look at.
    if (!filters.empty()) {
      EXPECT_EQ(filters[0].starts_with("setpts=PTS-STARTPTS,"), c.startsAtVideo) << filters[0];
    }
  }
}

TEST_F(WorkerPipeline, BelowTheLimitTheStreamsRatesComeFromTheirPackets) {
  // A WebM call states no rate per stream: 60 s of VP9 in 750,000 bytes (100 kbit/s) and of Opus
  // in 240,000 bytes (32 kbit/s). The input file itself is far below 20 MB.
  const json streams = {{{"index", 0}, {"codec_type", "video"}, {"codec_name", "vp9"}, {"width", 640}, {"height", 360}},
                        {{"index", 1}, {"codec_type", "audio"}, {"codec_name", "opus"}}};
  FakeStep packets;
  // The fourth field is the packet's size in bytes. The video packets add up to 750,000 and the
  // audio packets to 240,000, with the untimed packet adding nothing.
  packets.lines = {"0,0.000000,0.033333,375000", "1,0.000000,0.020000,120000", "1,N/A,0.020000,0",
                   "0,59.966667,0.033333,375000", "1,59.980000,0.020000,120000"};
  runner.steps = {Printed(0, json{{"streams", streams}, {"format", {{"duration", "60.000000"}}}}.dump()), packets,
                  PassStep({}), PassStep(1200000), ProbeStep(60)};
  const InputResult result = CompressClip(20);
  EXPECT_EQ(result.kind, ResultKind::kSuccess) << result.detail;
  EXPECT_EQ(runner.calls.at(1).arguments.at(3), "packet=stream_index,pts_time,duration_time,size");
  // H.264 needs more than VP9 for the same picture, AAC more than Opus for the same sound.
  EXPECT_EQ(FfmpegArgument(15), (Texts{"140000", "140000"}));
  // Call 3 is the final pass, after the probe, the packet listing and the analysis.
  const auto& final = runner.calls.at(3).arguments;
  const auto audioRate = std::find(final.begin(), final.end(), "-b:a");
  ASSERT_NE(audioRate, final.end());
  EXPECT_EQ(*(audioRate + 1), "64000");
}

TEST_F(WorkerPipeline, MutedOutputsArePlannedOverTheVideo) {
  // 60 s of picture in 600 s of sound: 5 MB is ample for the 60 s a muted output lasts.
  runner.steps = {ProbeWithAudio("600", "60.0"), PassStep({}), PassStep(4000000), ProbeStep(60)};
  const InputResult result = CompressClip(5, Resolution::Auto, true);
  EXPECT_EQ(result.kind, ResultKind::kSuccess) << result.detail;
  // 5 MB over 60 s is 666,667 bit/s, and 93% of it is 620,000. Nothing is taken off for sound,
  // unlike the 492,000 of the same limit with audio. Planned over the 600 s of sound, the rate
  // would have been about a tenth of this.
  EXPECT_EQ(FfmpegArgument(15), (Texts{"620000", "620000"}));
  // Progress counts against the same 60 s.
  Texts fractions;
  for (const json& event : Events()) {
    if (IsEvent(event, WorkerEventType::kProgress)) fractions.push_back(event[member::kFraction].dump());
  }
  EXPECT_EQ(fractions, (Texts{"0.008333333333333333", "0.5083333333333333"}));
}

TEST_F(WorkerPipeline, RenameFailureKeepsNothing) {
  FakeStep validation = ProbeStep(60);
  // The validation is the last program run before the output is moved to its final name, so a
  // change made here falls between the reservation and the rename.
  validation.during = [&] {
    // Something took the reserved name in a way a rename cannot replace.
    unlink((folder + "/clip_under-20MB.mp4").c_str());
    // A rename cannot put a file in the place of a directory, and the file inside keeps the
    // directory from being removed as an empty one. The finished video must then be deleted and
    // the obstacle left as it is.
    mkdir((folder + "/clip_under-20MB.mp4").c_str(), 0700);
    std::ofstream(folder + "/clip_under-20MB.mp4/keep") << "x";
  };
  runner.steps = {ProbeStep(60), PassStep(100), validation};
  const InputResult result = CompressClip(20);
  EXPECT_EQ(result.detail, kSaveFailed);
  ExpectFolderHolds({"clip_under-20MB.mp4"});  // the folder that blocked it, not an output of ours
}

// A reservation creates the file, which is what makes the name taken: the second call for the same
// base gets _3 although nothing was written to _2. The new file is empty and accessible to its
// owner only.
TEST_F(WorkerPipeline, ReservationTakesTheFirstFreeNameExclusively) {
  const std::string base = folder + "/clip_under-20MB";
  std::ofstream(base + ".mp4") << "old";
  std::ofstream(base + "_1.mp4") << "old";
  const auto reserved = ReserveOutput(base);
  ASSERT_TRUE(reserved);
  EXPECT_EQ(*reserved, base + "_2.mp4");
  struct stat attributes {};
  ASSERT_EQ(stat(reserved->c_str(), &attributes), 0);
  EXPECT_EQ(attributes.st_size, 0);
  EXPECT_EQ(attributes.st_mode & 0777, 0600u);
  EXPECT_EQ(ReserveOutput(base), base + "_3.mp4");

  int error = 0;
  // Only an existing name moves the search on to the next candidate. In a missing folder every
  // candidate would fail alike, so the first failure ends it and its errno is handed back.
  EXPECT_FALSE(ReserveOutput(folder + "/missing/clip", &error)) << "a failure other than an existing name stops at once";
  EXPECT_EQ(error, ENOENT) << "and says why";
  EXPECT_EQ(FolderNames(folder).count("missing"), 0u);
}

TEST_F(WorkerPipeline, EveryCandidateTakenIsAFolderError) {
  const std::string base = folder + "/clip_under-20MB";
  // The bound is inclusive: candidate 0 is the plain name and the rest carry a number, which makes
  // kLastCandidate + 1 files. Together with the input, that is the kLastCandidate + 2 entries
  // checked at the end.
  for (unsigned long n = 0; n <= kLastCandidate; ++n) {
    const int descriptor = open(OutputCandidate(base, n).c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(descriptor, 0);
    close(descriptor);
  }
  // Only the probe is scripted, because the output's name is reserved after the input has been
  // read and before any ffmpeg run.
  runner.steps = {ProbeStep(60)};
  const InputResult result = CompressClip(20);
  EXPECT_EQ(result.detail, kFolderNotWritable);
  EXPECT_EQ(runner.calls.size(), 1u) << "no encoding";
  EXPECT_EQ(FolderNames(folder).size(), kLastCandidate + 2);
}

// Stops the run when a chosen event is written: the moment between two inputs.
class CancellingWriter final : public EventWriter {
 public:
  // The event is stored before the flag is set, so the skipped event that triggers the stop is
  // itself part of the text. The lines arrive with their newline, which EventLines needs to split
  // them.
  void WriteLine(std::string_view line) override {
    text.append(line);
    if (IsEvent(json::parse(line), WorkerEventType::kSkipped)) cancelled.store(1);
  }
  std::string text;
};

TEST_F(WorkerPipeline, InputLoopCountsResultsAndStops) {
  const std::string small = folder + "/small.mp4";
  std::ofstream(small) << "tiny";
  // An H.264 and AAC clip of 640x360 in a 4-byte .mp4 is already far below 20 MB, so each input is
  // skipped without an ffmpeg run and the loop can be tested with one probe per input.
  const auto compatibleProbe = [] {
    return Printed(0, ProbeJson(60, 640, 360, true));
  };
  // The same file three times, once through "/./". Repeated inputs are not merged: each is probed,
  // reported and counted.
  const Options threeSkips{20, Resolution::Auto, false, {small, folder + "/./small.mp4", small}};

  runner.steps = {compatibleProbe(), compatibleProbe(), compatibleProbe()};
  WorkerIO io{runner, events, "/home/u"};
  EXPECT_EQ(CompressAll(io, threeSkips, "/b/ffmpeg", "/b/ffprobe"), 0);
  std::vector<json> all = EventLines(events.text);
  // Two events per input and the summary. Index 3 is therefore the second event of the second
  // input, the one given with "/./" in its path.
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all[3][member::kInput], small) << "paths are standardized";
  EXPECT_EQ(all.back(), Summary(0, 0, 3, 0));

  events.text.clear();
  // The failure in the middle must not end the loop: the third input is still handled, the summary
  // counts one failure and two skips, and the exit status becomes 1.
  runner.steps = {compatibleProbe(), Printed(1, ""), compatibleProbe()};
  EXPECT_EQ(CompressAll(io, threeSkips, "/b/ffmpeg", "/b/ffprobe"), 1);
  EXPECT_EQ(EventLines(events.text).back(), Summary(0, 1, 2, 0));

  CancellingWriter stopping;
  WorkerIO stoppingIO{runner, stopping, "/home/u"};
  // Two probes are scripted, but the flag is set as the first input is skipped, so the second is
  // left unused.
  runner.steps = {compatibleProbe(), compatibleProbe()};
  EXPECT_EQ(CompressAll(stoppingIO, threeSkips, "/b/ffmpeg", "/b/ffprobe"), quillon::kExitCancelled);
  all = EventLines(stopping.text);
  ASSERT_EQ(all.size(), 3u) << stopping.text;
  EXPECT_TRUE(IsEvent(all[1], WorkerEventType::kSkipped));
  // The last figure is 1 in both stopped runs, here with two inputs left and below with three, so
  // it does not count the inputs that were left.
  EXPECT_EQ(all[2], Summary(0, 0, 1, 1));

  events.text.clear();
  // Relies on the flag still being set from the run above. No input is started, and the summary is
  // the only event written.
  EXPECT_EQ(CompressAll(io, threeSkips, "/b/ffmpeg", "/b/ffprobe"), quillon::kExitCancelled) << "cancelled before the first input";
  EXPECT_EQ(events.text, SerializeEvent(Summary(0, 0, 0, 1)));
}

}  // namespace
}  // namespace shrinkmill
