// The real Shrinkmill program with the real ffmpeg and ffprobe on small generated clips.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "action_url.h"
#include "child_process.h"
#include "command_line.h"
#include "event_fixtures.h"
#include "event_stream.h"
#include "encoding_passes.h"
#include "exit_statuses.h"
#include "hardware_encoder.h"
#include "media_fixtures.h"
#include "media_probe.h"
#include "scratch_folder.h"
#include "unique_fd.h"
#include "utf8_validation.h"
#include "worker_process.h"

extern char** environ;

namespace shrinkmill {
namespace {

using nlohmann::json;
using testing::MediaFixture;
using testing::ProgramRun;
using testing::ProgramStart;
using testing::RunProgram;
using testing::FolderNames;
using testing::RemoveTree;
using Texts = std::vector<std::string>;
using quillon::WorkerEventType;
namespace member = quillon::event_member;
using testing::IsEvent;
using testing::Summary;

// The command line's words, as the host writes them.
const std::string kAuto(quillon::WordOf(Resolution::Auto));
const std::string kOriginal(quillon::WordOf(Resolution::Original));
const std::string kKeep(quillon::kKeepAudioWord);
const std::string kMute(quillon::kMuteWord);

const std::string kShrinkmill = SHRINKMILL_PATH;

bool CopyFile(const std::string& from, const std::string& to, mode_t mode = 0644) {
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  return !error && chmod(to.c_str(), mode) == 0;
}

Texts States(const ProgramRun& run, int index = -1) {
  Texts states;
  for (const json& event : run.events) {
    if (IsEvent(event, WorkerEventType::kState) && (index < 0 || event.value(member::kIndex, -1) == index)) {
      states.push_back(event[member::kDetail]);
    }
  }
  return states;
}

const json* ResultOf(const ProgramRun& run, const std::string& name) {
  for (const json& event : run.events) {
    const bool result = !IsEvent(event, WorkerEventType::kState) && !IsEvent(event, WorkerEventType::kProgress) &&
                        !IsEvent(event, WorkerEventType::kFinished);
    if (result && event.value(member::kName, "") == name) return &event;
  }
  return nullptr;
}

std::optional<json> ProbeFile(const std::string& path) {
  ProcessRunner runner;
  return Probe(runner, QUILLON_FFPROBE, path);
}

const json* StreamOfType(const json& description, const char* type) {
  for (const json& stream : description["streams"]) {
    if (stream.value("codec_type", "") == type) return &stream;
  }
  return nullptr;
}

std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child; in >> child;) children.push_back(child);
  return children;
}

bool ProcessExists(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

class WorkerProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = testing::MakeScratchFolder("worker_program");
    ASSERT_FALSE(folder.empty());
  }
  void TearDown() override { RemoveTree(folder); }

  // A copy of a fixture in the test's own folder, where the outputs go.
  std::string Input(const std::string& fixture, const std::string& name = "") {
    const std::string source = MediaFixture(fixture);
    EXPECT_FALSE(source.empty()) << "could not make " << fixture;
    const std::string path = folder + "/" + (name.empty() ? fixture : name);
    EXPECT_TRUE(CopyFile(source, path));
    return path;
  }

  ProgramRun Shrink(Texts arguments, std::function<void(const json&, pid_t)> onEvent = {}) {
    ProgramRun run = RunProgram({kShrinkmill, std::move(arguments), "", std::move(onEvent)});
    EXPECT_TRUE(run.framingOk) << run.out;
    return run;
  }

  std::string folder;
};

TEST_F(WorkerProgram, ArgumentErrorsExitWithUsageStatusAndNoEvents) {
  const struct {
    Texts arguments;
    bool usage;
  } cases[] = {
      {{"20", kAuto, kKeep}, true},       {{}, true},
      {{"abc", kAuto, kKeep, "a"}, false}, {{"20MB", kAuto, kKeep, "a"}, false},
      {{"-1", kAuto, kKeep, "a"}, false},  {{"100001", kAuto, kKeep, "a"}, false},
      {{"nan", kAuto, kKeep, "a"}, false}, {{"20", "AUTO", kKeep, "a"}, false},
      {{"20", "480", kKeep, "a"}, false},   {{"20", kAuto, "Keep", "a"}, false},
  };
  for (const auto& c : cases) {
    const ProgramRun run = Shrink(c.arguments);
    EXPECT_EQ(run.status, quillon::kExitUsage) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.usage ? UsageText() + "\n" : "");
  }
  // Accepted limits reach the input loop (a missing file is an input error, status 1).
  for (const char* limit : {"100000", "0", " 20 "}) {
    const ProgramRun run = Shrink({limit, kAuto, kKeep, folder + "/missing.mov"});
    EXPECT_EQ(run.status, 1) << limit;
    ASSERT_FALSE(run.events.empty());
    EXPECT_EQ(run.events.back(), Summary(0, 1, 0, 0));
  }
}

TEST_F(WorkerProgram, ToolsAreFoundBesideTheRealExecutable) {
  // A bundle copy with some of the tools.
  const auto bundle = [&](const std::string& name, bool ffmpeg, bool ffprobe, bool probeExecutable = true) {
    const std::string dir = folder + "/" + name;
    mkdir(dir.c_str(), 0755);
    EXPECT_TRUE(CopyFile(kShrinkmill, dir + "/Shrinkmill", 0755));
    if (ffmpeg) symlink(QUILLON_FFMPEG, (dir + "/ffmpeg").c_str());
    if (ffprobe && probeExecutable) symlink(QUILLON_FFPROBE, (dir + "/ffprobe").c_str());
    if (ffprobe && !probeExecutable) CopyFile(QUILLON_FFPROBE, dir + "/ffprobe", 0644);
    return dir;
  };
  const std::string input = folder + "/missing.mov";
  const Texts arguments = {"5", kAuto, kKeep, input};
  for (const auto& [dir, label] : {std::pair{bundle("no_probe", true, false), "ffprobe missing"},
                                   std::pair{bundle("no_ffmpeg", false, true), "ffmpeg missing"},
                                   std::pair{bundle("probe_not_executable", true, true, false), "not executable"}}) {
    const ProgramRun run = RunProgram({dir + "/Shrinkmill", arguments, "", {}});
    EXPECT_EQ(run.status, quillon::kExitUnavailable) << label;
    EXPECT_EQ(run.out, "") << label;
    EXPECT_EQ(run.err, "") << label;
  }

  // Started through a symbolic link elsewhere, or by its bare name through PATH.
  const std::string complete = bundle("complete", true, true);
  const std::string elsewhere = folder + "/bin";
  mkdir(elsewhere.c_str(), 0755);
  symlink((complete + "/Shrinkmill").c_str(), (elsewhere + "/Shrinkmill").c_str());
  for (const ProgramStart& start : {ProgramStart{elsewhere + "/Shrinkmill", arguments, "", {}},
                                    ProgramStart{"Shrinkmill", arguments, elsewhere + ":/usr/bin:/bin", {}}}) {
    const ProgramRun run = RunProgram(start);
    EXPECT_EQ(run.status, 1) << start.program << run.err;
    ASSERT_EQ(run.events.size(), 3u) << start.program;
    EXPECT_EQ(run.events[1][member::kDetail], kUnreadable);
  }
}

TEST_F(WorkerProgram, CompressesBelowTheLimitWithTwoPasses) {
  const std::string input = Input("clip.mov");
  // 2 s under 0.2 MB: 744000 bit/s in all, so libx264 two-pass from the start.
  const ProgramRun run = Shrink({"0.2", kAuto, kKeep, input});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(States(run), (Texts{"Reading video…", "Analysing video for precise compression (pass 1 of 2)…",
                                "Compressing video (pass 2 of 2)…", "Checking the compressed video…"}));
  const json* result = ResultOf(run, "clip.mov");
  ASSERT_TRUE(result);
  EXPECT_TRUE(IsEvent(*result, WorkerEventType::kSuccess)) << *result;
  const std::string output = folder + "/clip_under-0.2MB.mp4";
  EXPECT_EQ(result->value(member::kOutput, ""), output);
  EXPECT_EQ(result->value(member::kInput, ""), input);
  EXPECT_LT(result->value(member::kOutputBytes, 0u), 200000u);
  EXPECT_EQ(result->value(member::kOutputBytes, 0u), FileBytes(output));
  EXPECT_EQ(result->value(member::kOriginalBytes, 0u), FileBytes(input));
  EXPECT_EQ(run.events.back(), Summary(1, 0, 0, 0));

  // Progress: analysis stays below 0.5, the second pass runs from 0.5 to at most 0.995.
  bool inAnalysis = false, sawAnalysis = false, sawSecond = false;
  for (const json& event : run.events) {
    if (IsEvent(event, WorkerEventType::kState)) inAnalysis = event[member::kDetail] == std::string(kAnalysingPass);
    if (!IsEvent(event, WorkerEventType::kProgress)) continue;
    const double fraction = event[member::kFraction];
    EXPECT_EQ(event.size(), 4u) << event;
    if (inAnalysis) {
      sawAnalysis = true;
      EXPECT_LE(fraction, 0.49);
    } else {
      sawSecond = true;
      EXPECT_GE(fraction, 0.5);
      EXPECT_LE(fraction, 0.995);
    }
  }
  EXPECT_TRUE(sawAnalysis && sawSecond);

  const auto description = ProbeFile(output);
  ASSERT_TRUE(description);
  const json* video = StreamOfType(*description, "video");
  const json* audio = StreamOfType(*description, "audio");
  ASSERT_TRUE(video && audio);
  EXPECT_EQ((*video)["codec_name"], "h264");
  EXPECT_EQ((*audio)["codec_name"], "aac");
  EXPECT_EQ((*audio)["channels"], 2);
  EXPECT_EQ(FolderNames(folder), (std::set<std::string>{"clip.mov", "clip_under-0.2MB.mp4"}));

  // The same input again: the first name is taken, so the next one is used.
  const ProgramRun again = Shrink({"0.2", kAuto, kMute, input});
  ASSERT_EQ(again.status, 0);
  EXPECT_EQ(ResultOf(again, "clip.mov")->value(member::kOutput, ""), folder + "/clip_under-0.2MB_1.mp4");
  const auto muted = ProbeFile(folder + "/clip_under-0.2MB_1.mp4");
  ASSERT_TRUE(muted);
  EXPECT_EQ(StreamOfType(*muted, "audio"), nullptr);
}

TEST_F(WorkerProgram, WithoutTheHardwareEncoderLibx264FromTheStart) {
  const std::string input = Input("clip.mov");
  // 1 MB over 2 s plans 3.59 Mbit/s, a rate for the hardware encoder, which this ffmpeg lacks.
  ProgramRun run = Shrink({"1", kAuto, kKeep, input});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(States(run), (Texts{"Reading video…", "Analysing video for precise compression (pass 1 of 2)…",
                                "Compressing video (pass 2 of 2)…", "Checking the compressed video…"}));
  EXPECT_LT(ResultOf(run, "clip.mov")->value(member::kOutputBytes, 0u), 1000000u);

  // Quick mode: one libx264 pass, reported as the first attempt.
  run = Shrink({"0", kOriginal, kKeep, input});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(States(run), (Texts{"Reading video…", "Compressing locally…", "Checking the compressed video…"}));
  const json* result = ResultOf(run, "clip.mov");
  EXPECT_EQ(result->value(member::kOutput, ""), folder + "/clip_compressed.mp4");
  EXPECT_LT(result->value(member::kOutputBytes, 0u), result->value(member::kOriginalBytes, 0u));
  EXPECT_TRUE(FolderNames(folder).count("clip.mov"));
  EXPECT_EQ(run.err.find("allow_sw"), std::string::npos) << run.err;
}

// Every hardware argument list through this machine's ffmpeg (5.1 on Debian 12, 7.1 on 13), on a
// machine without the devices: ffmpeg must take every option as written and stop only where it
// opens the device. VA-API opens its device among the global options, so its list is also run
// without that pair: it must then get as far as the upload to the device.
TEST_F(WorkerProgram, TheRealFfmpegTakesEveryHardwareArgumentList) {
  const HardwareDevices devices = FindHardwareDevices();
  if (!devices.renderNodes.empty() || devices.nvidia) GTEST_SKIP() << "this machine has encoder devices";
  // The tone mapping of an HDR input comes before the upload too.
  const std::string input = Input("clip.mov"), hdrInput = Input("hdr.mp4");
  MediaFacts facts;
  facts.videoIndex = "0";
  facts.width = 320;
  facts.height = 240;
  facts.duration = 2;
  SizePlan plan;
  plan.targetBytes = 1000000;
  plan.keepAudio = true;
  plan.audioRate = 128000;
  const OutputPaths paths{folder + "/out.mp4", folder + "/.vantrel-X.mp4", folder + "/.vantrel-X.mp4-pass"};
  const struct {
    HardwareEncoder encoder;
    Texts deviceErrors;  // of ffmpeg 5.1 and 7.1
  } cases[] = {
      {{HardwareApi::kVaapi, "/dev/dri/renderD128"}, {"No VA display found for device /dev/dri/renderD128"}},
      {{HardwareApi::kNvenc, {}}, {"Cannot load libcuda.so.1"}},
      {{HardwareApi::kQsv, {}}, {"Error initializing an internal MFX session", "Error creating a MFX session"}},
  };
  const auto stoppedAt = [](const std::string& err, const Texts& messages) {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& m) { return err.find(m) != std::string::npos; });
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(EncoderName(c.encoder.api));
    for (const bool hdr : {false, true}) {
      facts.hdr = hdr;
      const AttemptSettings attempt =
          AttemptAt(hdr ? hdrInput : input, facts, plan, Resolution::Auto, 2352000, &c.encoder);
      const Texts lists[] = {FinalArguments(attempt, false, paths), TestEncodeArguments(c.encoder)};
      for (const Texts& arguments : lists) {
        const ProgramRun run = RunProgram({QUILLON_FFMPEG, arguments, "", {}});
        EXPECT_NE(run.status, 0);
        EXPECT_TRUE(stoppedAt(run.err, c.deviceErrors)) << run.err;
        std::remove(paths.temporary.c_str());
      }
    }
    if (c.encoder.api == HardwareApi::kVaapi) {
      Texts withoutDevice = FinalArguments(AttemptAt(input, facts, plan, Resolution::Auto, 2352000, &c.encoder), false, paths);
      const auto device = std::find(withoutDevice.begin(), withoutDevice.end(), "-init_hw_device");
      ASSERT_NE(device, withoutDevice.end());
      withoutDevice.erase(device, device + 4);
      const ProgramRun run = RunProgram({QUILLON_FFMPEG, withoutDevice, "", {}});
      EXPECT_NE(run.err.find("A hardware device reference is required to upload frames to"), std::string::npos)
          << run.err;
      std::remove(paths.temporary.c_str());
    }
  }
  EXPECT_EQ(FolderNames(folder), (std::set<std::string>{"clip.mov", "hdr.mp4"}));
}

// Seconds from the first packet to the end of the last, of the whole file and of its video.
PacketSpans Spans(const std::string& path, const std::string& videoIndex = "0") {
  ProcessRunner runner;
  const auto spans = MeasurePackets(runner, QUILLON_FFPROBE, path, videoIndex);
  EXPECT_TRUE(spans) << path;
  return spans.value_or(PacketSpans{});
}

TEST_F(WorkerProgram, ShapesPeopleKeepCompressBelowTheLimit) {
  const struct {
    const char* fixture;
    std::string audio;
  } cases[] = {
      {"obs.mkv", kKeep},          // the two passes must see the same frames
      {"vfr.mkv", kKeep},          // and keep a variable rate's length and sync
      {"hlg.mov", kKeep},          // HDR tagged by its transfer alone
      {"long_audio.mp4", kMute},   // the output is as long as the video, not the audio
      {"pipe.webm", kKeep},        // no duration in the container
      {"film.mkv", kKeep},         // 23.976 fps
      {"audio_first.mkv", kKeep},  // the video is stream 1
      {"mpeg4.avi", kKeep},        // AVI timing, MPEG-4 and MP3
      {"surround.mkv", kKeep},     // 5.1 and a second track: the first, as stereo; no subtitles
      {"odd.mov", kKeep},          // odd width and height
      {"short.mov", kKeep},        // 0.4 s
      {"late_start.mkv", kKeep},   // times from 10 s, a duration counted from zero
      {"late_start.mkv", kMute},
      {"late_video.webm", kMute},  // the picture after the sound: the output starts at it
      {"late_video.webm", kKeep},  // and with the sound, at the sound
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string input = Input(c.fixture);
    const ProgramRun run = Shrink({"0.2", kAuto, c.audio, input});
    const json* result = ResultOf(run, c.fixture);
    ASSERT_TRUE(result) << run.out << run.err;
    EXPECT_TRUE(IsEvent(*result, WorkerEventType::kSuccess)) << *result << run.err;
    const std::string output = result->value(member::kOutput, "");
    if (output.empty()) continue;
    EXPECT_LT(result->value(member::kOutputBytes, 0u), 200000u);

    // Length and sync: the output starts where the input's kept streams start (a muted one at its
    // picture), the picture ends where it ended, and the whole output spans what they spanned.
    const bool mute = c.audio == kMute;
    const PacketSpans before = Spans(input, std::string(c.fixture) == "audio_first.mkv" ? "1" : "0"),
                      after = Spans(output);
    EXPECT_NEAR(after.video.Length(),
                mute ? before.video.Length() : before.video.end - std::min(before.whole.start, before.video.start),
                0.1);
    EXPECT_NEAR(after.whole.Length(), (mute ? before.video : before.whole).Length(), 0.1);
    const auto description = ProbeFile(output);
    ASSERT_TRUE(description);
    const json* video = StreamOfType(*description, "video");
    ASSERT_TRUE(video);
    // One video stream and, unless muted, the input's first audio stream: nothing else.
    const bool audioKept = c.audio == kKeep && StreamOfType(*ProbeFile(input), "audio");
    EXPECT_EQ((*description)["streams"].size(), audioKept ? 2u : 1u);
    if (const json* audio = StreamOfType(*description, "audio")) {
      EXPECT_EQ((*audio)["channels"], 2);
      EXPECT_NEAR(ReadNumber(*video, "start_time"), ReadNumber(*audio, "start_time"), 0.05);
    }
    if (std::string(c.fixture) == "hlg.mov") {
      EXPECT_EQ((*video)["color_transfer"], "bt709");
    }
  }
}

TEST_F(WorkerProgram, InputsBelowTheLimitKeepTheirStreamsRates) {
  // A MOV (its rates stated) and a piped WebM (nothing stated), far below the limit: they are
  // re-encoded to become MP4s. H.264 and AAC come out as large as they were; VP8 at its own rate
  // and Opus at up to twice its rate in AAC (at most the full rate) may grow, below the limit.
  const struct {
    const char* fixture;
    double largestGrowth;
  } cases[] = {{"clip.mov", 1.1}, {"pipe.webm", 2.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string input = Input(c.fixture);
    const ProgramRun run = Shrink({"5", kOriginal, kKeep, input});
    const json* result = ResultOf(run, c.fixture);
    ASSERT_TRUE(result) << run.out << run.err;
    EXPECT_TRUE(IsEvent(*result, WorkerEventType::kSuccess)) << *result;
    EXPECT_LT(result->value(member::kOutputBytes, 0.0), result->value(member::kOriginalBytes, 0.0) * c.largestGrowth)
        << *result;
    // Each stream measured, none assumed: the picture gets what its source had, less the up to
    // about 10 % that libx264 falls short of its rate on a two-second clip (0.90 and 0.91 of the
    // WebM's measured). The whole file's rate less the output's sound would give it about 0.75.
    const auto before = ProbeFile(input), after = ProbeFile(result->value(member::kOutput, ""));
    ASSERT_TRUE(before && after);
    ProcessRunner runner;
    const auto packets = MeasurePackets(runner, QUILLON_FFPROBE, input, "0", "1");
    ASSERT_TRUE(packets);
    EXPECT_GT(ReadNumber(*StreamOfType(*after, "video"), "bit_rate"),
              0.85 * MeasuredRate(packets->videoBytes, packets->video));
  }
}

TEST_F(WorkerProgram, PictureGeometryAndColour) {
  const struct {
    const char* fixture;
    std::string audio;  // muting also stops the small MP4s from being skipped as small enough
    int width, height;
    const char* transfer;
  } cases[] = {
      {"rotated.mp4", kMute, 120, 160, nullptr},      // displayed upright: portrait
      {"anamorphic.mp4", kMute, 212, 120, nullptr},   // 160 × 4/3, even
      {"hdr.mp4", kMute, 160, 120, "bt709"},          // tone-mapped
      {"cover_first.mp4", kKeep, 320, 240, nullptr},  // the real stream, not the cover
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string input = Input(c.fixture);
    const ProgramRun run = Shrink({"0.1", kAuto, c.audio, input});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const json* result = ResultOf(run, c.fixture);
    ASSERT_TRUE(result);
    const auto description = ProbeFile(result->value(member::kOutput, ""));
    ASSERT_TRUE(description);
    const json* video = Video(description);
    ASSERT_TRUE(video);
    EXPECT_EQ((*video)["width"], c.width);
    EXPECT_EQ((*video)["height"], c.height);
    EXPECT_EQ(video->value("sample_aspect_ratio", "1:1"), "1:1");
    EXPECT_EQ(video->value("pix_fmt", ""), "yuv420p");
    if (c.transfer) {
      EXPECT_EQ(video->value("color_transfer", ""), c.transfer);
    }
    EXPECT_EQ(StreamOfType(*description, "audio") != nullptr, c.audio == kKeep);
  }

  // An H.264 MP4 already below the limit needs no output when its audio stays.
  const std::string small = Input("rotated.mp4", "small.mp4");
  const ProgramRun run = Shrink({"0.1", kAuto, kKeep, small});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ResultOf(run, "small.mp4")->value(member::kDetail, ""), kAlreadySmall);
  EXPECT_EQ(run.events.back(), Summary(0, 0, 1, 0));
  EXPECT_FALSE(FolderNames(folder).count("small_under-0.1MB.mp4"));
}

TEST_F(WorkerProgram, UnreadableInputsFailAlone) {
  const Texts inputs = {Input("audio.m4a"),   Input("cover_only.mp4"),     Input("empty.mp4"),
                        Input("damaged.mp4"), folder + "/missing.mov", Input("picture.mp4"),
                        Input("photo.mp4"),   Input("clip.mov")};
  Texts arguments = {"0.2", kAuto, kKeep};
  arguments.insert(arguments.end(), inputs.begin(), inputs.end());
  const ProgramRun run = Shrink(arguments);
  EXPECT_EQ(run.status, 1);
  for (const char* name :
       {"audio.m4a", "cover_only.mp4", "empty.mp4", "damaged.mp4", "missing.mov", "picture.mp4", "photo.mp4"}) {
    const json* result = ResultOf(run, name);
    ASSERT_TRUE(result) << name;
    EXPECT_TRUE(IsEvent(*result, WorkerEventType::kError)) << name;
    EXPECT_EQ(result->value(member::kDetail, ""), kUnreadable) << name;
  }
  EXPECT_TRUE(IsEvent(*ResultOf(run, "clip.mov"), WorkerEventType::kSuccess));
  EXPECT_EQ(run.events.back(), Summary(1, 7, 0, 0));
}

// Names that a shell, a JSON writer or ffmpeg's own argument and URL parsing could misread.
TEST_F(WorkerProgram, OddFileNamesAreCompressedAndReportedIntact) {
  const struct {
    std::string name;
    bool relative;  // given relative to the worker's working folder
  } cases[] = {
      {"-we\"ird\\na\nme & 100% +é.mov", false},
      {"-lead.mov", true},
      {"a:b.mov", true},
      {"caf\xE9 \xFF.mov", false},  // Latin-1 bytes, not UTF-8
  };
  Texts arguments = {"0", kOriginal, kKeep};  // quick mode: one encoding pass each
  for (const auto& c : cases) {
    Input("clip.mov", c.name);
    arguments.push_back(c.relative ? c.name : folder + "/" + c.name);
  }
  const ProgramRun run = RunProgram({kShrinkmill, arguments, "", {}, folder});
  ASSERT_TRUE(run.framingOk) << run.out;
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), static_cast<long>(run.events.size()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool utf8 = IsValidUtf8(c.name);
    // JSON text cannot hold the other names' bytes: the events show them with replacements.
    const auto shown = [](const std::string& text) { return json(text).dump(-1, ' ', false, json::error_handler_t::replace); };
    const json* result = ResultOf(run, utf8 ? c.name : json::parse(shown(c.name)).get<std::string>());
    ASSERT_TRUE(result) << run.out;
    EXPECT_TRUE(IsEvent(*result, WorkerEventType::kSuccess)) << *result;
    const std::string base = c.name.substr(0, c.name.rfind('.')) + "_compressed.mp4";
    const std::string input = c.relative ? c.name : folder + "/" + c.name;
    const std::string output = c.relative ? base : folder + "/" + base;
    EXPECT_EQ(result->value(member::kInput, ""), json::parse(shown(input)).get<std::string>());
    EXPECT_EQ(result->value(member::kOutput, ""), json::parse(shown(output)).get<std::string>());
    EXPECT_EQ(quillon::PercentDecode(result->value(member::kOutputPercentEncoded, "")), output);
    EXPECT_TRUE(FolderNames(folder).count(base));
  }
}

TEST_F(WorkerProgram, SigtermDuringEncodeStopsFfmpegAndLeavesNoTemporaryFile) {
  for (const int signalNumber : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signalNumber);
    const std::string input = Input("slow.mov");
    std::vector<pid_t> children;
    bool sent = false;
    const ProgramRun run = Shrink({"0.5", kAuto, kKeep, input}, [&](const json& event, pid_t worker) {
      if (sent || !IsEvent(event, WorkerEventType::kProgress)) return;
      children = ChildrenOf(worker);
      // While encoding, the final name holds an empty placeholder beside the hidden output.
      const std::string placeholder = folder + "/slow_under-0.5MB.mp4";
      EXPECT_EQ(access(placeholder.c_str(), F_OK), 0);
      EXPECT_EQ(FileBytes(placeholder), 0u);
      kill(worker, signalNumber);
      sent = true;
    });
    ASSERT_TRUE(sent);
    EXPECT_EQ(run.status, quillon::kExitCancelled);
    ASSERT_FALSE(children.empty()) << "ffmpeg was running";
    for (const pid_t child : children) EXPECT_FALSE(ProcessExists(child)) << "ffmpeg " << child << " outlived us";
    const json* result = ResultOf(run, "slow.mov");
    ASSERT_TRUE(result);
    EXPECT_TRUE(IsEvent(*result, WorkerEventType::kCancelled));
    EXPECT_EQ(result->value(member::kDetail, ""), kCancelledKept);
    EXPECT_EQ(run.events.back(), Summary(0, 0, 0, 1));
    EXPECT_EQ(FolderNames(folder), std::set<std::string>{"slow.mov"});
    unlink(input.c_str());
  }
}

TEST_F(WorkerProgram, SigintWhileTheSecondOfThreeEncodes) {
  const Texts inputs = {Input("empty.mp4"), Input("slow.mov"), Input("clip.mov")};
  bool sent = false;
  const ProgramRun run =
      Shrink({"0.5", kAuto, kKeep, inputs[0], inputs[1], inputs[2]}, [&](const json& event, pid_t worker) {
        if (!sent && IsEvent(event, WorkerEventType::kProgress) && event[member::kIndex] == 1) {
          kill(worker, SIGINT);
          sent = true;
        }
      });
  ASSERT_TRUE(sent);
  EXPECT_EQ(run.status, quillon::kExitCancelled);
  EXPECT_TRUE(IsEvent(*ResultOf(run, "slow.mov"), WorkerEventType::kCancelled));
  for (const json& event : run.events) EXPECT_NE(event.value(member::kIndex, -1), 2) << event;
  EXPECT_EQ(ResultOf(run, "clip.mov"), nullptr);
  EXPECT_EQ(run.events.back(), Summary(0, 1, 0, 1));
  EXPECT_EQ(FolderNames(folder), (std::set<std::string>{"empty.mp4", "slow.mov", "clip.mov"}));
}

// Starts the worker with SIGTERM already pending (blocked by its parent), which it unblocks
// right after installing its handler: the signal lands before the first input.
TEST_F(WorkerProgram, SigtermBeforeTheFirstInput) {
  const std::string input = Input("clip.mov");
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);
    raise(SIGTERM);
    execl(kShrinkmill.c_str(), "Shrinkmill", "0.2", kAuto.c_str(), kKeep.c_str(), input.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  EXPECT_EQ(testing::ReadToEndAndWait(out[0], pid, text), quillon::kExitCancelled);
  EXPECT_EQ(text, SerializeEvent(Summary(0, 0, 0, 1)));
  EXPECT_EQ(FolderNames(folder), std::set<std::string>{"clip.mov"});
}

// Holds the worker inside the write of the first input's result (its output pipe is full),
// signals it there, then lets it go on: the second input must not start.
TEST_F(WorkerProgram, SigtermBetweenInputs) {
  const std::string first = Input("empty.mp4");
  const std::string second = Input("clip.mov");
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(fcntl(out[1], F_SETPIPE_SZ, 4096), 4096);
  BufferEventWriter expected;
  InputReporter(expected, first, "empty.mp4", 0, 0, 2).ReportState(kReadingVideo);
  const std::size_t readingLength = expected.text.size();
  // Leave room for the "Reading video…" line and one byte more, not for the result line.
  const std::string filler(4096 - readingLength - 2, 'f');
  ASSERT_EQ(write(out[1], (filler + "\n").data(), filler.size() + 1), static_cast<ssize_t>(filler.size() + 1));

  ASSERT_EQ(fcntl(out[0], F_SETFD, FD_CLOEXEC), 0);
  const pid_t pid = testing::SpawnWithOutput(kShrinkmill, {"0.2", kAuto, kKeep, first, second}, out[1]);
  ASSERT_GT(pid, 0);
  close(out[1]);

  // Wait until the worker is blocked writing the first input's result: its "Reading video…"
  // line is in the pipe already, and it sits in write(1, …) for the next line, which does
  // not fit. The guard only ends a wait that would never end.
  const std::size_t pipedBeforeResult = filler.size() + 1 + readingLength;
  const auto blockedInResultWrite = [&] {
    int piped = 0;
    if (ioctl(out[0], FIONREAD, &piped) != 0 || static_cast<std::size_t>(piped) != pipedBeforeResult) return false;
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    std::string number, descriptor;
    syscall >> number >> descriptor;
    return number == std::to_string(SYS_write) && descriptor == "0x1";
  };
  bool blocked = false;
  for (int i = 0; i < 60000 && !(blocked = blockedInResultWrite()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(blocked);
  kill(pid, SIGTERM);

  std::string text;
  EXPECT_EQ(testing::ReadToEndAndWait(out[0], pid, text), quillon::kExitCancelled);

  std::vector<json> events;
  ASSERT_TRUE(testing::ParseEvents(text.substr(filler.size() + 1), events)) << text;
  ASSERT_EQ(events.size(), 3u) << text;
  EXPECT_EQ(events[1][member::kDetail], kUnreadable);
  EXPECT_EQ(events[2], Summary(0, 1, 0, 1));
  EXPECT_EQ(FolderNames(folder), (std::set<std::string>{"empty.mp4", "clip.mov"}));
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The host crashed or was killed in the middle of a pass: the worker's output loses its reader.
TEST_F(WorkerProgram, AReaderThatGoesAwayEndsTheWorkAndLeavesOnlyTheInput) {
  for (const std::string_view pass : {kAnalysingPass, kSecondPass}) {
    SCOPED_TRACE(pass);
    const std::string input = Input("slow.mov");
    const std::string original = FileText(input);
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = testing::SpawnWithOutput(kShrinkmill, {"0.5", kAuto, kKeep, input}, out[1], devnull);
    ASSERT_GT(pid, 0);
    close(out[1]);
    close(devnull);

    // Until the pass reports progress: its ffmpeg is at work.
    bool inPass = false, working = false;
    std::string pending;
    char chunk[4096];
    while (!working) {
      const ssize_t count = read(out[0], chunk, sizeof chunk);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      pending.append(chunk, static_cast<std::size_t>(count));
      for (std::size_t feed; !working && (feed = pending.find('\n')) != std::string::npos;) {
        const json event = json::parse(pending.substr(0, feed), nullptr, false);
        pending.erase(0, feed + 1);
        if (IsEvent(event, WorkerEventType::kState)) inPass = event.value(member::kDetail, "") == pass;
        else if (inPass && IsEvent(event, WorkerEventType::kProgress)) working = true;
      }
    }
    const std::vector<pid_t> children = ChildrenOf(pid);
    close(out[0]);

    // Its process descriptor turns readable as it ends; the limit only ends a wait that would
    // go on: the worker must be gone within it.
    const quillon::UniqueFd process(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    ASSERT_TRUE(process.valid());
    pollfd ending{process.get(), POLLIN, 0};
    int waitStatus = 0;
    pid_t ended = 0;
    if (poll(&ending, 1, 2000) == 1) {
      ended = waitpid(pid, &waitStatus, 0);
    } else {
      kill(pid, SIGKILL);
      waitpid(pid, &waitStatus, 0);
    }
    EXPECT_TRUE(working) << "the pass never reported progress";
    EXPECT_EQ(ended, pid) << "the worker still ran 2 s after its reader went away";
    EXPECT_EQ(testing::ExitCode(waitStatus), quillon::kExitCancelled);
    EXPECT_FALSE(children.empty()) << "ffmpeg was running";
    for (const pid_t child : children) EXPECT_FALSE(ProcessExists(child)) << "ffmpeg " << child << " outlived it";
    EXPECT_EQ(FolderNames(folder), std::set<std::string>{"slow.mov"});
    EXPECT_TRUE(FileText(input) == original) << "the input changed";
    unlink(input.c_str());
  }
}

// A small tmpfs in a mount namespace of this test process's own: its children see it, nothing
// else on the machine does, and it goes with the process at the latest.
class SmallFileSystem {
 public:
  // `inodes`: how many files and folders it holds, its root among them; 0: as many as tmpfs gives.
  SmallFileSystem(const std::string& path, std::uint64_t bytes, std::uint64_t inodes = 0) : path_(path) {
    mkdir(path.c_str(), 0755);
    std::string options = "size=" + std::to_string(bytes);
    if (inodes > 0) options += ",nr_inodes=" + std::to_string(inodes);
    mounted_ = mount("quillon-test", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    rmdir(path_.c_str());
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }

  // Takes every byte left, as another program filling the disk would.
  void FillUp() const {
    const int descriptor = open((path_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string chunk(65536, 'f');
    while (write(descriptor, chunk.data(), chunk.size()) > 0) {
    }
    close(descriptor);
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

// Whether `path` (a real path) is a mount point in this process's mount table.
bool IsMountPoint(const std::string& path) {
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    if (fields >> id >> parent >> device >> root >> point && point == path) return true;
  }
  return false;
}

// A FUSE folder over `backing` whose file system states no size ("none": 0 blocks, 0 free, as
// the desktop's mounts of FTP, WebDAV and phones answer) or a size with nothing free ("full",
// as ISO 9660 and squashfs media answer). Served by sizeless_fs.py in this process's mount
// namespace; unmounted, and its server killed and reaped, on the way out.
class FuseFolder {
 public:
  FuseFolder(const std::string& backing, const std::string& path, const char* figures, bool readOnly) : path_(path) {
    mkdir(path.c_str(), 0755);
    char real[PATH_MAX];
    if (!realpath(path.c_str(), real)) return;
    // Opened before the server starts, so that no change of the mount table goes unseen.
    const quillon::UniqueFd table(open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    const quillon::UniqueFd devnull(open("/dev/null", O_WRONLY | O_CLOEXEC));
    server_ = testing::SpawnWithOutput("/usr/bin/python3", {SIZELESS_FS, backing, path, figures, readOnly ? "ro" : "rw"},
                                       devnull.get());
    if (server_ <= 0 || !table.valid()) return;
    const quillon::UniqueFd process(static_cast<int>(syscall(SYS_pidfd_open, server_, 0)));
    // The mount table signals each change; the limit only ends a wait that would go on.
    pollfd events[2] = {{table.get(), POLLPRI, 0}, {process.get(), POLLIN, 0}};
    while (!(mounted_ = IsMountPoint(real))) {
      const int ready = poll(events, 2, 30000);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || (events[1].revents & POLLIN)) return;  // no mount within the limit, or the server ended
    }
  }
  ~FuseFolder() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    if (server_ > 0) {
      kill(server_, SIGKILL);
      while (waitpid(server_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    rmdir(path_.c_str());
  }
  FuseFolder(const FuseFolder&) = delete;
  FuseFolder& operator=(const FuseFolder&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  pid_t server_ = -1;
  bool mounted_ = false;
};

// Tests that mount file systems: each runs in a mount namespace of its own process, so that its
// children see the mounts, nothing else on the machine does, and they go with the process at
// the latest.
class WorkerProgramOwnMounts : public WorkerProgram {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
    if (unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no private mount namespace: " << std::strerror(errno);
    // Nothing mounted from here on may reach the machine's own mount table.
    ASSERT_EQ(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    WorkerProgram::SetUp();
  }
};

TEST_F(WorkerProgramOwnMounts, AFullDiskFailsItsInputWithTheReasonAndTheNextGoesOn) {
  const std::string roomy = Input("clip.mov", "roomy.mov");
  const struct {
    const char* label;
    const char* fixture;
    const char* limit;
    std::uint64_t roomBesideInput;  // what the file system has free before the worker starts
    std::string_view fillAt;        // the state at which the disk fills; none: it never does
    Texts states;                   // the full input's
    std::uint64_t inodes = 0;       // see SmallFileSystem
  } cases[] = {
      // 2 s of 320 × 240 under 0.4 MB needs about 430 kB beside it.
      {"too little room before the first pass", "clip.mov", "0.4", 256 * 1024, {}, {"Reading video…"}},
      // Bytes enough, but no file more: not even the empty placeholder of the output fits.
      {"no room for another file", "clip.mov", "0.4", 4 << 20, {}, {"Reading video…"}, 2},
      {"full during the analysis", "slow.mov", "0.5", 4 << 20, kAnalysingPass,
       {"Reading video…", "Analysing video for precise compression (pass 1 of 2)…"}},
      {"full during the final pass", "slow.mov", "0.5", 4 << 20, kSecondPass,
       {"Reading video…", "Analysing video for precise compression (pass 1 of 2)…",
        "Compressing video (pass 2 of 2)…"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string source = MediaFixture(c.fixture);
    ASSERT_FALSE(source.empty());
    const std::string disk = folder + "/disk";
    const SmallFileSystem small(disk, (FileBytes(source) + 4095) / 4096 * 4096 + c.roomBesideInput, c.inodes);
    ASSERT_TRUE(small.mounted()) << std::strerror(errno);
    const std::string input = disk + "/full.mov";
    ASSERT_TRUE(CopyFile(source, input));

    bool filled = false;
    const ProgramRun run = Shrink({c.limit, kAuto, kKeep, input, roomy}, [&](const json& event, pid_t) {
      if (!filled && !c.fillAt.empty() && IsEvent(event, WorkerEventType::kState) &&
          event.value(member::kDetail, "") == c.fillAt) {
        small.FillUp();
        filled = true;
      }
    });
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(States(run, 0), c.states);
    const json* full = ResultOf(run, "full.mov");
    ASSERT_TRUE(full) << run.out;
    EXPECT_TRUE(IsEvent(*full, WorkerEventType::kError));
    EXPECT_EQ(full->value(member::kDetail, ""), kNoSpace);
    ASSERT_TRUE(ResultOf(run, "roomy.mov"));
    EXPECT_TRUE(IsEvent(*ResultOf(run, "roomy.mov"), WorkerEventType::kSuccess)) << *ResultOf(run, "roomy.mov");
    EXPECT_EQ(run.events.back(), Summary(1, 1, 0, 0));

    unlink((disk + "/filler").c_str());
    EXPECT_EQ(FolderNames(disk), std::set<std::string>{"full.mov"});
    EXPECT_TRUE(FileText(input) == FileText(source)) << "the input changed";
    unlink(input.c_str());
    unlink((folder + "/roomy_under-" + c.limit + "MB.mp4").c_str());
  }
}

// A file system that states no size has unknown room, not none; a read-only one cannot be
// written to, whatever room it states.
TEST_F(WorkerProgramOwnMounts, FoldersWhoseFileSystemStatesNoRoom) {
  if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse: " << std::strerror(errno);
  const std::string source = MediaFixture("clip.mov");
  ASSERT_FALSE(source.empty());
  const std::string notWritable(kFolderNotWritable);
  const struct {
    const char* label;
    const char* figures;
    bool readOnly;
    const char* limit;
    std::string detail;  // empty: compressed
  } cases[] = {
      {"no size stated, below the limit", "none", false, "10", ""},
      {"no size stated, two passes", "none", false, "0.2", ""},
      {"no size stated, read-only", "none", true, "10", notWritable},
      {"a size with nothing free, read-only", "full", true, "10", notWritable},
  };
  const std::string backing = folder + "/backing";
  const std::string mounted = folder + "/mounted";
  mkdir(backing.c_str(), 0755);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(CopyFile(source, backing + "/clip.mov"));
    const std::string output = "clip_under-" + std::string(c.limit) + "MB.mp4";
    {
      const FuseFolder fuse(backing, mounted, c.figures, c.readOnly);
      ASSERT_TRUE(fuse.mounted());
      const ProgramRun run = Shrink({c.limit, kAuto, kKeep, mounted + "/clip.mov"});
      const json* result = ResultOf(run, "clip.mov");
      ASSERT_TRUE(result) << run.out << run.err;
      if (c.detail.empty()) {
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(IsEvent(*result, WorkerEventType::kSuccess)) << *result;
        EXPECT_EQ(result->value(member::kOutput, ""), mounted + "/" + output);
      } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(IsEvent(*result, WorkerEventType::kError)) << *result;
        EXPECT_EQ(result->value(member::kDetail, ""), c.detail);
      }
    }
    const std::set<std::string> left =
        c.detail.empty() ? std::set<std::string>{"clip.mov", output} : std::set<std::string>{"clip.mov"};
    EXPECT_EQ(FolderNames(backing), left);
    EXPECT_TRUE(FileText(backing + "/clip.mov") == FileText(source)) << "the input changed";
    if (c.detail.empty()) {
      const auto description = ProbeFile(backing + "/" + output);
      EXPECT_TRUE(description && StreamOfType(*description, "video")) << "no video in " << output;
    }
    for (const std::string& name : FolderNames(backing)) unlink((backing + "/" + name).c_str());
  }
}

// A worker copy beside the real ffprobe and a stand-in ffmpeg script.
std::string StandInBundle(const std::string& dir, const char* ffmpeg, const char* ffprobe = nullptr) {
  RemoveTree(dir);
  mkdir(dir.c_str(), 0755);
  EXPECT_TRUE(CopyFile(kShrinkmill, dir + "/Shrinkmill", 0755));
  std::ofstream(dir + "/ffmpeg") << ffmpeg;
  chmod((dir + "/ffmpeg").c_str(), 0755);
  if (ffprobe) {
    std::ofstream(dir + "/ffprobe") << ffprobe;
    chmod((dir + "/ffprobe").c_str(), 0755);
  } else {
    symlink(QUILLON_FFPROBE, (dir + "/ffprobe").c_str());
  }
  return dir + "/Shrinkmill";
}

TEST_F(WorkerProgram, ChildStatusesAreReadWhenStartedWithSigchldIgnored) {
  const std::string input = Input("clip.mov");
  // The real tools: every child must still report its real status.
  ProgramStart start{kShrinkmill, {"0.2", kAuto, kKeep, input}, "", {}};
  start.childSignalIgnored = true;
  ProgramRun run = RunProgram(start);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(IsEvent(*ResultOf(run, "clip.mov"), WorkerEventType::kSuccess));

  // An encoder that fails must not read as one that finished.
  start.program = StandInBundle(folder + "/bundle", "#!/bin/sh\nexit 1\n");
  run = RunProgram(start);
  EXPECT_EQ(run.status, 1);
  ASSERT_TRUE(ResultOf(run, "clip.mov")) << run.out;
  EXPECT_EQ(ResultOf(run, "clip.mov")->value(member::kDetail, ""), kAnalysisFailed);
}

// Failures that the real tools do not produce on demand, from stand-ins beside a worker copy.
TEST_F(WorkerProgram, StandInToolsForUnreachableFailures) {
  const struct {
    const char* label;
    const char* ffmpeg;
    const char* ffprobe;
    std::string_view detail;
  } cases[] = {
      {"encoder writes nothing", "#!/bin/sh\nexit 0\n", nullptr, kNoVideoGenerated},
      {"output duration off",
       "#!/bin/sh\nfor last; do :; done\ncase \"$last\" in /dev/null) ;; *) printf data > \"$last\";; esac\n",
       "#!/bin/sh\nfor last; do :; done\ncase \"$last\" in\n"
       "  */.vantrel-*) echo '{\"streams\":[{\"index\":0,\"codec_type\":\"video\"}],\"format\":{\"duration\":\"9.5\"}}';;\n"
       "  *) exec " QUILLON_FFPROBE " \"$@\";;\nesac\n",
       kValidationFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string worker = StandInBundle(folder + "/bundle", c.ffmpeg, c.ffprobe);
    const std::string input = Input("clip.mov");
    const ProgramRun run = RunProgram({worker, {"0.2", kAuto, kKeep, input}, "", {}});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const json* result = ResultOf(run, "clip.mov");
    ASSERT_TRUE(result) << run.out;
    EXPECT_EQ(result->value(member::kDetail, ""), c.detail);
    EXPECT_EQ(FolderNames(folder), (std::set<std::string>{"bundle", "clip.mov"}));
  }
}

// An ffmpeg older than 5.1 rejects -fps_mode, which both passes use: the input fails with
// the error for its pass, the error text names the real compression log, and ffmpeg's own
// words reach the standard error, which the host sends to that log.
TEST_F(WorkerProgram, AnFfmpegThatRejectsAnOptionFailsTheInputAndSaysWhy) {
  const std::string ffmpeg = std::string("#!/bin/sh\nfor a; do\n  if [ \"$a\" = -fps_mode ]; then\n"
                                         "    echo \"Unrecognized option 'fps_mode'.\" >&2\n"
                                         "    echo 'Error splitting the argument list: Option not found' >&2\n"
                                         "    exit 1\n  fi\ndone\nexec ") +
                             QUILLON_FFMPEG + " \"$@\"\n";
  const std::string home = folder + "/home";
  mkdir(home.c_str(), 0700);
  const std::string stateHome = folder + "/state";
  const struct {
    const char* limit;
    const char* stateHome;
    std::string detail;
  } cases[] = {
      {"0", nullptr, "Video encoding failed. Original kept. See ~/.local/state/quillon/Vantrel Compression.log for details."},
      {"0", stateHome.c_str(),
       "Video encoding failed. Original kept. See " + stateHome + "/quillon/Vantrel Compression.log for details."},
      {"0.2", nullptr, std::string(kAnalysisFailed)},
  };
  const char* savedHome = getenv("HOME");
  const std::string ownHome = savedHome ? savedHome : "";
  const char* savedState = getenv("XDG_STATE_HOME");
  const std::optional<std::string> ownState = savedState ? std::optional<std::string>(savedState) : std::nullopt;
  const std::string worker = StandInBundle(folder + "/bundle", ffmpeg.c_str());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.limit) + (c.stateHome ? " with XDG_STATE_HOME" : ""));
    setenv("HOME", home.c_str(), 1);
    if (c.stateHome) setenv("XDG_STATE_HOME", c.stateHome, 1);
    else unsetenv("XDG_STATE_HOME");
    const std::string input = Input("clip.mov");
    const ProgramRun run = RunProgram({worker, {c.limit, kAuto, kKeep, input}, "", {}});
    setenv("HOME", ownHome.c_str(), 1);
    if (ownState) setenv("XDG_STATE_HOME", ownState->c_str(), 1);
    else unsetenv("XDG_STATE_HOME");

    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const json* result = ResultOf(run, "clip.mov");
    ASSERT_TRUE(result) << run.out;
    EXPECT_TRUE(IsEvent(*result, WorkerEventType::kError));
    EXPECT_EQ(result->value(member::kDetail, ""), c.detail);
    EXPECT_NE(run.err.find("Unrecognized option 'fps_mode'."), std::string::npos) << run.err;
    // The worker only names the log; the host makes it.
    EXPECT_EQ(FolderNames(folder), (std::set<std::string>{"bundle", "clip.mov", "home"}));
    EXPECT_TRUE(FolderNames(home).empty());
  }
}

}  // namespace
}  // namespace shrinkmill

int main(int argc, char** argv) {
  // ctest runs this once, before the tests, so that they share one set of clips.
  if (argc == 2 && std::string(argv[1]) == "--make-media") {
    return shrinkmill::testing::MakeAllMediaFixtures() ? 0 : 1;
  }
  // The same libx264 runs on a machine with a graphics chip as on one without, unless whoever
  // runs the tests asks for its encoder.
  setenv(shrinkmill::kHardwareEncoderVariable, "none", 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
