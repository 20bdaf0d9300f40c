// Figures for the Shrinkmill worker: how well outputs use their size limit and how many
// attempts they take, the worker's time against the same ffmpeg/ffprobe commands run directly,
// the worker's own peak memory for 2 and for 2,000 inputs, and real-world shapes in every
// container: result, size use, attempts and overhead per input.
//
// Then inputs already below their limit in other codecs: out/in and SSIM against a plain
// libx264 encode at the source's own rate.
//
// Usage: shrinkmill_bench [work folder [shapes|below]]   (default: a fresh folder under /tmp;
// "shapes" runs only the real-world shapes, "below" only the inputs below their limit)

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.h"
#include "exit_statuses.h"
#include "hardware_encoder.h"
#include "media_probe.h"
#include "size_plan.h"
#include "worker_events.h"

// posix_spawn takes the environment as an argument; passing this one gives the children the
// benchmark's own.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quillon::WorkerEventType;
namespace member = quillon::event_member;

// The command line's words.
const std::string kAuto(quillon::WordOf(quillon::Resolution::Auto));
const std::string kKeep(quillon::kKeepAudioWord);

// An outcome's text: the result's type, and its detail unless it is a success.
const std::string kSucceeded(quillon::WordOf(WorkerEventType::kSuccess));
// Only the beginning of the text: RunShapes compares it with starts_with, so the rest of the
// worker's message may vary. It must match the "type: detail" form that ReadOutcome builds.
const std::string kUnreadableOutcome =
    std::string(quillon::WordOf(WorkerEventType::kError)) + ": Cannot read";
using Args = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

// A status of -1 means that the program was never started. The output stays empty unless it was
// asked for, and the peak stays 0 without sampling.
struct Child {
  int status = -1;
  double seconds = 0;
  std::string out;
  long peakKiB = 0;  // VmHWM of the child itself, sampled while it runs
};

// Runs a program with its standard output read (or discarded) and its standard error discarded.
Child Spawn(const std::string& program, const Args& arguments, bool readOutput, bool sampleMemory = false) {
  Child child;
  int out[2] = {-1, -1};
  // Close-on-exec on both ends leaves the child only the copy that dup2 makes as its standard
  // output. A stray write end in a child would keep the pipe open after the output is finished.
  if (readOutput && pipe2(out, O_CLOEXEC) != 0) return child;
  const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, readOutput ? out[1] : devnull, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, devnull, STDERR_FILENO);
  // Owns the text that argv points into. It is complete before the first pointer is taken, because
  // growing it afterwards could move the strings.
  Args argvText{program};
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argvText) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const auto start = Clock::now();
  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(devnull);
  // The parent's write end must go before the reading starts; while it is open, read never reports
  // the end of the output.
  if (readOutput) close(out[1]);
  if (error != 0) {
    if (readOutput) close(out[0]);
    return child;
  }

  std::thread sampler;
  // Shared with the sampler thread, hence the atomic load and store on a plain bool. The peak
  // itself needs no such care, as it is read only after the thread has been joined.
  bool done = false;
  if (sampleMemory) {
    sampler = std::thread([&] {
      const std::string statusPath = "/proc/" + std::to_string(pid) + "/status";
      while (!__atomic_load_n(&done, __ATOMIC_ACQUIRE)) {
        std::ifstream status(statusPath);
        for (std::string line; std::getline(status, line);) {
          // The kernel writes lines such as "VmHWM:     5120 kB"; stol skips the blanks after the
          // six characters and stops at the unit, giving 5120. An exited process has no such line,
          // so the last value read stands.
          if (line.rfind("VmHWM:", 0) == 0) child.peakKiB = std::max(child.peakKiB, std::stol(line.substr(6)));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  // The output is drained before the wait, since a child that fills the pipe would block and never
  // exit. The end comes only when every process holding the write end has closed it, including any
  // the child passed it on to.
  if (readOutput) {
    char chunk[65536];
    for (;;) {
      const ssize_t count = read(out[0], chunk, sizeof chunk);
      // A signal that interrupts the read is not the end of the output.
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      child.out.append(chunk, static_cast<std::size_t>(count));
    }
    close(out[0]);
  }
  // Wait without reaping first, so the sampler still sees the process until it has exited.
  siginfo_t info{};
  waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  // Measured from just before the spawn to the exit, and taken before the join, so the sampler's
  // last sleep does not count.
  child.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  __atomic_store_n(&done, true, __ATOMIC_RELEASE);
  if (sampler.joinable()) sampler.join();
  int raw = 0;
  // This reaps the child, and only then does its CPU time appear in ChildrenCpuSeconds. Callers
  // can therefore take a difference around Spawn.
  waitpid(pid, &raw, 0);
  // A child ended by a signal has no exit code, so the signal is mapped to a status of its own.
  child.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : quillon::KilledBySignalStatus(WTERMSIG(raw));
  return child;
}

// CPU time of every reaped descendant so far (a worker's ffmpeg runs count once the worker is reaped).
double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Splits the text at line feeds, one JSON event to a line. Text after the last line feed is left
// out, so a line that a worker had not finished writing yields no event.
std::vector<json> Events(const std::string& text) {
  std::vector<json> events;
  std::size_t start = 0;
  for (std::size_t feed; (feed = text.find('\n', start)) != std::string::npos; start = feed + 1) {
    events.push_back(json::parse(text.substr(start, feed - start), nullptr, false));
  }
  return events;
}

struct BenchClip {
  std::string name;
  std::string source;  // lavfi video source and filters
  int seconds;
  // In units of 1,000,000 bytes, as the size use is computed from it.
  double limitMB;
  bool timed;  // also used for the overhead figure
  bool intraOnly = false;  // a still picture compresses to almost nothing unless every frame is a key frame
};

// A clip that exists is taken as it is, which saves time in a reused work folder. The name is the
// only key, so a changed recipe needs a new name or an empty folder to take effect.
bool MakeClip(const BenchClip& clip, const std::string& path) {
  if (fs::exists(path)) return true;
  int status = -1;
  // The muxer is named because ".part" tells ffmpeg nothing. Only a finished file is renamed, so
  // an interrupted run never leaves half a clip that the next one would accept. A key frame
  // interval of 1 makes every frame a key frame.
  shrinkmill::Run(QUILLON_FFMPEG,
                  {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i", clip.source, "-f",
                   "lavfi", "-i", "sine=frequency=330:duration=" + std::to_string(clip.seconds), "-t",
                   std::to_string(clip.seconds), "-c:v", "libx264", "-preset", "ultrafast", "-crf", "12", "-g",
                   clip.intraOnly ? "1" : "250", "-c:a", "aac", "-b:a", "192k", "-shortest", "-f", "mov", path + ".part"},
                  status);
  return status == 0 && std::rename((path + ".part").c_str(), path.c_str()) == 0;
}

// A worker copy whose ffmpeg and ffprobe record their arguments before running the real ones.
std::string MakeRecordingBundle(const std::string& folder, const std::string& worker) {
  // The scripts carry the tools' names and stand beside the worker's copy. Both are rewritten on
  // every call, so a reused folder still gets the current worker and tool paths.
  const std::string bundle = folder + "/recording";
  fs::create_directories(bundle);
  fs::copy_file(worker, bundle + "/Shrinkmill", fs::copy_options::overwrite_existing);
  for (const auto& [tool, real] : {std::pair{"ffmpeg", QUILLON_FFMPEG}, std::pair{"ffprobe", QUILLON_FFPROBE}}) {
    std::ofstream script(bundle + "/" + tool);
    // Each call appends two lines: the real program's path, then its arguments, each followed by a
    // NUL so that blanks and empty arguments survive. exec then replaces the shell, so the worker
    // gets the real tool's output and exit status directly.
    script << "#!/bin/sh\n{ printf '%s\\n' " << real << "; for a; do printf '%s\\0' \"$a\"; done; printf '\\n'; } >> '"
           << bundle << "/commands'\nexec " << real << " \"$@\"\n";
    script.close();
    fs::permissions(bundle + "/" + tool, fs::perms::owner_all);
  }
  return bundle;
}

struct Command {
  std::string program;
  Args arguments;
};

// Returns the calls recorded since the last time and deletes the log, so the next recorded run
// starts from nothing. If no tool was called there is no log, and the list is empty.
std::vector<Command> TakeCommands(const std::string& bundle) {
  std::vector<Command> commands;
  std::ifstream log(bundle + "/commands");
  // Two lines make one command. The pairing relies on no argument containing a line feed.
  for (std::string program, arguments; std::getline(log, program) && std::getline(log, arguments);) {
    Command command{program, {}};
    std::size_t start = 0;
    // Each NUL ends an argument: "-i", NUL, "a.mov", NUL becomes two arguments. Two NULs in a row
    // give an empty one, which has to be kept for the replay to be the same command.
    for (std::size_t end; (end = arguments.find('\0', start)) != std::string::npos; start = end + 1) {
      command.arguments.push_back(arguments.substr(start, end - start));
    }
    commands.push_back(std::move(command));
  }
  fs::remove(bundle + "/commands");
  return commands;
}

// Recognises outputs by name alone, so no input of the benchmark may contain these words or start
// with the prefix. Callers clear the folder before each run, so that every run meets the same
// contents.
void RemoveOutputs(const std::string& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    // The temporary names cover the pass logs too: ".vantrel-<UUID>.mp4-pass-0.log".
    if (name.find("_under-") != std::string::npos || name.find("_compressed") != std::string::npos ||
        name.rfind(".vantrel-", 0) == 0) {
      fs::remove(entry.path());
    }
  }
}

// Real-world shapes in all six video containers, each made from lavfi sources in one or two
// ffmpeg runs.
struct Shape {
  // Also the file name: its extension selects the muxer unless one is given below.
  std::string name;
  Args make;                 // ffmpeg arguments after the quiet ones; the output path is appended
  std::string_view audio = quillon::kKeepAudioWord;
  Args copyWith = {};        // a second run that copies the streams with these arguments
  bool toPipe = false;       // written to a pipe: the container cannot state its duration
  double limitMB = 0;        // 0: ShapeLimitMB
  std::string muxer = {};    // empty: from the extension
  bool unreadable = false;   // the right result is "Cannot read this video"
};

// The duration is appended as one more option, so both sources must already carry at least one:
// "testsrc2=size=640x360:rate=30" becomes "testsrc2=size=640x360:rate=30:duration=5". The video is
// always input 0 and the sound input 1, which the -map arguments of the shapes rely on.
Args Lavfi(const std::string& video, const std::string& seconds, const std::string& audio = "sine=frequency=440") {
  return {"-f", "lavfi", "-i", video + ":duration=" + seconds, "-f", "lavfi", "-i", audio + ":duration=" + seconds};
}

// Keeps the parts in the order given, which matters to ffmpeg: an option applies to the input or
// output that follows it.
Args Join(std::initializer_list<Args> parts) {
  Args all;
  for (const Args& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Makes the file in one of three ways: through a pipe, in two runs with a stream copy, or in one
// run. The pipe is tested first, so copyWith has no effect together with toPipe. As with MakeClip,
// an existing file is reused by its name.
bool MakeShape(const Shape& shape, const std::string& path, const std::string& folder) {
  if (fs::exists(path)) return true;
  const Args quiet = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
  const std::string part = path + ".part";
  const std::string extension = path.substr(path.rfind('.') + 1);
  // ffmpeg's muxer names differ from the extension for mkv and m4v; the others serve as they are.
  // The name must be passed because the file is written as ".part".
  const std::string muxer = !shape.muxer.empty() ? shape.muxer
                            : extension == "mkv" ? "matroska"
                            : extension == "m4v" ? "mp4"
                                                 : extension;
  int status = -1;
  if (shape.toPipe) {
    // With standard output as the target the muxer cannot seek back to fill in its header, which
    // is what these shapes are about. The bytes are collected here and written to the file
    // unchanged.
    const auto bytes = shrinkmill::Run(QUILLON_FFMPEG, Join({quiet, shape.make, {"-f", muxer, "pipe:1"}}), status);
    if (status != 0 || !bytes || !(std::ofstream(part, std::ios::binary) << *bytes)) return false;
  } else if (!shape.copyWith.empty()) {
    const std::string plain = folder + "/plain.mkv";
    shrinkmill::Run(QUILLON_FFMPEG, Join({quiet, shape.make, {"-f", "matroska", plain}}), status);
    if (status != 0) return false;
    // Mapping input 0 as a whole copies every stream, where ffmpeg would otherwise choose one of
    // each kind. Nothing is encoded again, so only the container and what copyWith states can
    // change.
    shrinkmill::Run(QUILLON_FFMPEG, Join({quiet, {"-i", plain, "-map", "0", "-c", "copy"}, shape.copyWith,
                                          {"-f", muxer, part}}),
                    status);
    fs::remove(plain);
  } else {
    shrinkmill::Run(QUILLON_FFMPEG, Join({quiet, shape.make, {"-f", muxer, part}}), status);
  }
  // The status is that of the last ffmpeg run; a failure before it has already returned.
  return status == 0 && std::rename(part.c_str(), path.c_str()) == 0;
}

// A limit well below the input, yet above the smallest one the worker accepts for its length,
// with half as much again over the lowest video rate.
double ShapeLimitMB(const std::string& path) {
  shrinkmill::ProcessRunner runner;
  const auto packets = shrinkmill::MeasurePackets(runner, QUILLON_FFPROBE, path, "0");
  // If the packets cannot be measured the length counts as 0, so the lower bound vanishes and half
  // the file's size decides.
  const double seconds = packets ? packets->whole.Length() : 0;
  // Rates in bits per second times seconds, divided by 8, give bytes. Dividing by the share of the
  // limit that goes to the streams gives the whole limit, and the last division turns it into MB.
  const double floorMB = (1.5 * shrinkmill::kMinimumVideoRate + shrinkmill::kFullAudioRate) * seconds / 8 /
                         shrinkmill::kBudgetShare / shrinkmill::kBytesPerMB;
  // Takes the larger of half the input and the lower bound, rounded up to a hundredth so that it
  // cannot slip below the bound. An input of 4,234,000 bytes gives 2.117, thus 2.12 MB, if the
  // bound is lower.
  return std::ceil(std::max(static_cast<double>(fs::file_size(path)) * 0.5 / 1e6, floorMB) * 100) / 100;
}

// The defaults describe a run that reported no result: the type reads "none" and the size 0, which
// the tables then show.
struct Outcome {
  std::string type = "none";  // the result's type, with its detail unless a success
  std::string output;         // a success's output
  std::uint64_t outputBytes = 0;
  int attempts = 0;
  int hardwareAttempts = 0;  // size mode's "Compressing locally" is the hardware pass
};

Outcome ReadOutcome(const std::string& eventText) {
  Outcome outcome;
  for (const json& event : Events(eventText)) {
    const auto type = quillon::ChoiceOf<quillon::WorkerEventType>(event.value(member::kType, ""));
    const std::string detail = event.value(member::kDetail, "");
    // An attempt is recognised by how the state's text begins. These beginnings must follow the
    // worker's wording, or the attempts are no longer counted.
    if (type == WorkerEventType::kState && (detail.rfind("Analysing", 0) == 0 || detail.rfind("Compressing locally", 0) == 0 ||
                            detail.rfind("Adjusting", 0) == 0)) {
      ++outcome.attempts;
      if (detail.rfind("Compressing locally", 0) == 0) ++outcome.hardwareAttempts;
    }
    // These four types end an input. Should several come, the last one stands, so the function
    // suits runs with a single input.
    if (type == WorkerEventType::kSuccess || type == WorkerEventType::kError || type == WorkerEventType::kSkipped ||
        type == WorkerEventType::kCancelled) {
      const std::string name(quillon::WordOf(*type));
      outcome.type = type == WorkerEventType::kSuccess ? name : name + ": " + detail;
      // Members that an event lacks read as 0 or empty; a failure without them shows a size use of
      // 0 and leaves no output to probe.
      outcome.outputBytes = event.value(member::kOutputBytes, 0ull);
      outcome.output = event.value(member::kOutput, "");
    }
  }
  return outcome;
}

// Every shape once through the recording worker (result, size use, attempts), then the worker
// against its recorded commands run directly, best of three, alternating.
int RunShapes(const std::string& folder, const std::string& worker) {
  const std::string shapes = folder + "/shapes";
  fs::create_directories(shapes);
  {
    // Written before any shape is made, because the one with two sound tracks takes this file as
    // an input. The inner block closes the stream, and so flushes it, before ffmpeg reads it.
    std::ofstream subtitles(shapes + "/subtitles.srt");
    subtitles << "1\n00:00:00,500 --> 00:00:02,000\nHello\n\n2\n00:00:02,500 --> 00:00:04,000\nAgain\n";
  }
  const Args x264aac = {"-c:v", "libx264", "-c:a", "aac"};
  // Fields left out keep the defaults of Shape. In screen_vfr.mkv the filter keeps all frames in
  // the first 0.7 s of every 2 s and otherwise only those whose number is divisible by 13, so the
  // frame spacing jumps as in a screen recording that pauses.
  const std::vector<Shape> corpus = {
      {"obs_recording.mkv", Join({Lavfi("testsrc2=size=1280x720:rate=30", "5"), x264aac})},
      {"film_23.976fps.mkv", Join({Lavfi("testsrc2=size=854x356:rate=24000/1001", "5"), x264aac})},
      {"audio_first.mkv", Join({Lavfi("testsrc2=size=640x360:rate=30", "5"), {"-map", "1", "-map", "0"}, x264aac})},
      {"mpeg4_mp3.avi",
       Join({Lavfi("testsrc2=size=640x480:rate=25", "5"), {"-c:v", "mpeg4", "-q:v", "3", "-c:a", "libmp3lame"}})},
      {"browser_pipe.webm",
       Join({Lavfi("testsrc2=size=640x360:rate=30", "5"),
             {"-c:v", "libvpx", "-deadline", "realtime", "-b:v", "1500k", "-c:a", "libopus"}}),
       quillon::kKeepAudioWord, {}, true},
      {"screen_vfr.mkv",
       Join({Lavfi("testsrc2=size=1280x720:rate=60", "6"),
             {"-vf", "select='lt(mod(t\\,2)\\,0.7)+not(mod(n\\,13))'", "-fps_mode", "vfr"}, x264aac})},
      {"portrait_phone.mov", Join({Lavfi("testsrc2=size=1280x720:rate=30", "4"), x264aac}), quillon::kKeepAudioWord,
       {"-metadata:s:v:0", "rotate=90"}},
      {"hdr_pq.m4v",
       Join({Lavfi("testsrc2=size=1280x720:rate=30", "3"),
             {"-pix_fmt", "yuv420p10le", "-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace",
              "bt2020nc", "-c:v", "libx265", "-x265-params", "log-level=error", "-tag:v", "hvc1", "-c:a", "aac"}})},
      {"hlg_transfer_only.mkv",
       Join({Lavfi("testsrc2=size=1280x720:rate=30", "3"),
             {"-pix_fmt", "yuv420p10le", "-color_trc", "arib-std-b67", "-c:v", "libx265", "-x265-params",
              "log-level=error", "-c:a", "aac"}})},
      {"audio_longer_mute.mp4",
       Join({{"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=3", "-f", "lavfi", "-i",
              "sine=frequency=440:duration=6"},
             x264aac}),
       quillon::kMuteWord},
      {"surround_two_tracks_subs.mkv",
       Join({Lavfi("testsrc2=size=960x540:rate=25", "5", "sine=frequency=220"),
             {"-f", "lavfi", "-i", "sine=frequency=660:duration=5", "-i", shapes + "/subtitles.srt", "-filter_complex",
              "[1:a]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[surround]", "-map", "0:v", "-map", "[surround]",
              "-map", "2:a", "-map", "3", "-c:v", "libx264", "-c:a", "aac", "-c:s", "srt"}})},
      {"odd_321x241.mov",
       Join({Lavfi("testsrc2=size=321x241:rate=30", "4"), {"-pix_fmt", "yuv444p", "-c:v", "libx264", "-c:a", "aac"}})},
      {"very_short.m4v", Join({Lavfi("testsrc2=size=640x360:rate=30", "0.4"), x264aac})},
      // Times from 10 s, kept by a remux: Matroska states 14 s for 4 s of picture.
      {"late_start_10s.mkv", Join({Lavfi("testsrc2=size=640x360:rate=30", "4"), x264aac}), quillon::kKeepAudioWord,
       {"-output_ts_offset", "10"}},
      // Written to a pipe with the picture 2 s after the sound, muted: the output is the picture's 3 s.
      {"late_picture_pipe_mute.webm",
       {"-itsoffset", "2", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=3", "-f", "lavfi", "-i",
        "sine=frequency=440:duration=5", "-c:v", "libvpx", "-deadline", "realtime", "-b:v", "1500k", "-c:a",
        "libopus"},
       quillon::kMuteWord, {}, true},
      // A photo called a video: unreadable, not a 0.04 s success.
      {"photo_named.mp4", {"-f", "lavfi", "-i", "testsrc2=size=640x360", "-frames:v", "1", "-c:v", "png"}, quillon::kKeepAudioWord, {},
       false, 0, "image2pipe", true},
      // A phone clip far below "Under 10 MB": re-encoded to MP4, no larger than it was.
      {"phone_below_limit.mov",
       Join({Lavfi("testsrc2=size=640x360:rate=30", "3"),
             {"-c:v", "libx264", "-b:v", "150k", "-c:a", "aac", "-b:a", "64k"}}),
       quillon::kKeepAudioWord, {}, false, 10},
      {"noise_1080p.mp4",
       Join({Lavfi("testsrc2=size=1920x1080:rate=30", "2"),
             {"-vf", "noise=alls=50:allf=t", "-c:v", "libx264", "-preset", "ultrafast", "-crf", "16", "-c:a", "aac"}})},
  };
  std::cout << "\nReal-world shapes: making " << corpus.size() << " inputs in " << shapes << "\n";
  for (const Shape& shape : corpus) {
    // All inputs are made before the first measurement, and one that cannot be made ends the run,
    // so the totals cover the whole corpus.
    if (!MakeShape(shape, shapes + "/" + shape.name, shapes)) {
      std::cerr << "could not make " << shape.name << "\n";
      return 1;
    }
  }

  const std::string recording = MakeRecordingBundle(folder, worker);
  std::printf("%-30s %8s %8s %6s %9s %7s %9s %9s %8s  %s\n", "input", "in MB", "limit MB", "audio", "out/limit",
              "out/in", "attempts", "worker s", "ratio", "result");
  int successes = 0, belowLimit = 0;
  double worstRatio = 0, workerSum = 0, directSum = 0;
  for (const Shape& shape : corpus) {
    const std::string input = shapes + "/" + shape.name;
    const double limitMB = shape.limitMB > 0 ? shape.limitMB : ShapeLimitMB(input);
    char limit[32];
    // The worker takes its limit as text; %g writes 2.12 as "2.12" and 10 as "10", without
    // trailing zeros.
    std::snprintf(limit, sizeof limit, "%g", limitMB);
    RemoveOutputs(shapes);
    // This run supplies result, size and attempts but no time, since the recording scripts start
    // an extra shell for every tool call.
    const Outcome outcome = ReadOutcome(Spawn(recording + "/Shrinkmill", {limit, kAuto, std::string(shape.audio), input}, true).out);
    // Has to follow the recorded run directly: the log is appended to, and the commands of two
    // inputs would otherwise run together.
    const std::vector<Command> commands = TakeCommands(recording);

    // Larger than any real time, so the first round always replaces it.
    double bestWorker = 1e9, bestDirect = 1e9;
    // Worker and direct commands take turns, so a slow phase of the machine affects both. The best
    // of the rounds is the one least disturbed.
    for (int round = 0; round < 3; ++round) {
      RemoveOutputs(shapes);
      // The worker itself runs here, not the recording copy, so the time contains no script.
      bestWorker = std::min(bestWorker, Spawn(worker, {limit, kAuto, std::string(shape.audio), input}, true).seconds);
      RemoveOutputs(shapes);
      const auto start = Clock::now();
      // Replayed in the recorded order, so a command that reads a file written by an earlier one
      // finds it. Their output is read through a pipe, as the worker's is above.
      for (const Command& command : commands) Spawn(command.program, command.arguments, true);
      bestDirect = std::min(bestDirect, std::chrono::duration<double>(Clock::now() - start).count());
    }
    RemoveOutputs(shapes);

    // A failure has an output size of 0 and thus a use of 0, which is why only successes may count
    // as below their limit further down.
    const double use = static_cast<double>(outcome.outputBytes) / (limitMB * 1e6);
    const double ratio = bestWorker / bestDirect;
    const double inputBytes = static_cast<double>(fs::file_size(input));
    std::printf("%-30s %8.2f %8g %6s %9.3f %7.3f %9d %9.2f %8.3f  %s\n", shape.name.c_str(), inputBytes / 1e6,
                limitMB, std::string(shape.audio).c_str(), use, static_cast<double>(outcome.outputBytes) / inputBytes, outcome.attempts,
                bestWorker, ratio, outcome.type.c_str());
    // For the shape marked unreadable a success would be the wrong result, so only the matching
    // error counts there.
    if (shape.unreadable ? outcome.type.starts_with(kUnreadableOutcome) : outcome.type == kSucceeded) ++successes;
    if (outcome.type == kSucceeded && use < 1.0) ++belowLimit;
    worstRatio = std::max(worstRatio, ratio);
    workerSum += bestWorker;
    directSum += bestDirect;
  }
  // The overall figure divides the sums, so long inputs weigh more than short ones. Times of 2.06
  // s against 2.00 s and 0.11 s against 0.10 s give a worst ratio of 1.100 but 2.17 / 2.10 = 1.033
  // overall.
  std::printf("as expected %d of %zu (a success, or unreadable for the photo), successes below their limit %d; overhead worst %.3f, overall %.3f "
              "(goal <= 1.03)\n",
              successes, corpus.size(), belowLimit, worstRatio, workerSum / directSum);
  // The goals do not affect the return value: a missed one shows only in the printed figures.
  return 0;
}

// The mean SSIM ("All", over every frame) of `distorted` against `reference`, the distorted picture
// scaled to the reference's size first; NaN when ffmpeg fails.
double Ssim(const std::string& distorted, const std::string& reference, const std::string& statsFile) {
  // Input 0 is the distorted picture and input 1 the reference. scale2ref brings the first to the
  // size of the second, since ssim compares only pictures of equal size, and the null output
  // discards the frames.
  const Child run = Spawn(QUILLON_FFMPEG,
                          {"-hide_banner", "-nostdin", "-i", distorted, "-i", reference, "-lavfi",
                           "[0:v:0][1:v:0]scale2ref=flags=bicubic[d][r];[d][r]ssim=stats_file=" + statsFile, "-f",
                           "null", "-"},
                          false);
  std::ifstream stats(statsFile);
  double sum = 0;
  int frames = 0;
  // The filter writes one line per frame with the value for all planes after "All:". Skipping
  // these four characters leaves strtod at the number, and it stops at the blank behind it. Lines
  // without the mark are not counted as frames.
  for (std::string line; std::getline(stats, line);) {
    const auto all = line.find("All:");
    if (all == std::string::npos) continue;
    sum += std::strtod(line.c_str() + all + 4, nullptr);
    ++frames;
  }
  fs::remove(statsFile);
  // A partial file from a failed run must not pass as a mean, and zero frames must not be divided
  // by.
  return run.status == 0 && frames > 0 ? sum / frames : std::nan("");
}

// A plain libx264 two-pass encode of the input's picture at `videoRate`.
bool ReferenceEncode(const std::string& input, double videoRate, const std::string& output) {
  // The fraction of a bit is cut off: 148213.7 becomes "148213".
  const std::string rate = std::to_string(static_cast<long>(videoRate));
  const std::string passLog = output + "-pass";
  // Shared by both passes, because the second relies on the statistics of the first and needs the
  // same picture, rate and log name.
  const Args common = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y",       "-i",  input, "-map",
                       "0:v:0",        "-c:v",      "libx264", "-b:v", rate, "-pix_fmt", "yuv420p", "-passlogfile",
                       passLog};
  // The first pass is run only for its statistics, so its picture goes to the null muxer.
  const Child analysis = Spawn(QUILLON_FFMPEG, Join({common, {"-pass", "1", "-f", "null", "/dev/null"}}), false);
  const Child final = Spawn(QUILLON_FFMPEG, Join({common, {"-pass", "2", output}}), false);
  // ffmpeg appends "-0.log" to the given name, and libx264 adds a second file ending in ".mbtree".
  // Both go even after a failure; removing a file that is not there is no error.
  for (const char* suffix : {"-0.log", "-0.log.mbtree"}) fs::remove(passLog + suffix);
  return analysis.status == 0 && final.status == 0;
}

// Inputs already below "Under 10 MB" in codecs or containers other than H.264 in MP4: re-encoded
// only to become MP4s. Their picture by SSIM against the input, beside a plain libx264 two-pass
// encode at the source's own measured video rate (the bar: no lower than it less 0.01).
int RunBelowLimit(const std::string& folder, const std::string& worker) {
  const std::string below = folder + "/below";
  fs::create_directories(below);
  // One picture and one sound for the whole corpus, so the rows differ only by codec, rate and
  // container. Even the highest rates, 600k and 128k, give about 728,000 * 10 / 8 = 910,000 bytes,
  // far below 10 MB.
  const Args picture = {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=10", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=10"};
  const std::vector<Shape> corpus = {
      {"call_vp9_opus.webm",
       Join({picture, {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "150k", "-c:a",
                       "libopus", "-b:a", "32k"}})},
      {"phone_hevc.mov",
       Join({picture, {"-c:v", "libx265", "-x265-params", "log-level=error", "-preset", "fast", "-b:v", "300k",
                       "-tag:v", "hvc1", "-c:a", "aac", "-b:a", "96k"}})},
      {"screen_av1.mp4",
       Join({picture, {"-c:v", "libsvtav1", "-preset", "10", "-b:v", "200k", "-c:a", "aac", "-b:a", "96k"}})},
      {"camera_mpeg4.avi",
       Join({picture, {"-c:v", "mpeg4", "-b:v", "600k", "-c:a", "libmp3lame", "-b:a", "128k"}})},
      {"phone_h264.mov",
       Join({picture, {"-c:v", "libx264", "-preset", "fast", "-b:v", "500k", "-c:a", "aac", "-b:a", "128k"}})},
  };
  std::cout << "\nBelow the limit (Under 10 MB, auto, keep): the worker against a plain libx264 two-pass encode at "
               "the source's measured video rate\n";
  std::printf("%-22s %8s %9s %9s %9s %9s %7s %8s %8s %8s  %s\n", "input", "in kB", "src v kb/s", "src a kb/s",
              "out v kb/s", "out a kb/s", "out/in", "SSIM", "ref SSIM", "margin", "result");
  int held = 0;
  for (const Shape& shape : corpus) {
    const std::string input = below + "/" + shape.name;
    if (!MakeShape(shape, input, below)) {
      std::cerr << "could not make " << shape.name << " (does this ffmpeg have its encoder?)\n";
      // An ffmpeg without one of the encoders costs only that row. The input still counts in the
      // total printed at the end, so it shows there as not held.
      continue;
    }
    shrinkmill::ProcessRunner runner;
    // Stream 0 is the picture and stream 1 the sound in these files.
    const auto packets = shrinkmill::MeasurePackets(runner, QUILLON_FFPROBE, input, "0", "1");
    // The rate is worked out from the packets' bytes and their time span, so it does not depend on
    // what a container states. It stays 0 if the packets cannot be measured.
    const double sourceVideo = packets ? shrinkmill::MeasuredRate(packets->videoBytes, packets->video) : 0;
    const double sourceAudio = packets ? shrinkmill::MeasuredRate(packets->audioBytes, packets->audio) : 0;
    RemoveOutputs(below);
    const Outcome outcome = ReadOutcome(Spawn(worker, {"10", kAuto, kKeep, input}, true).out);
    // Both stay 0 when the output cannot be probed. Should there be several streams of one kind,
    // the last one's rate is shown.
    double outVideo = 0, outAudio = 0;
    if (const auto description = shrinkmill::Probe(runner, QUILLON_FFPROBE, outcome.output)) {
      for (const json& stream : (*description)["streams"]) {
        const double rate = shrinkmill::ReadNumber(stream, "bit_rate");
        if (stream.value("codec_type", "") == "video") outVideo = rate;
        if (stream.value("codec_type", "") == "audio") outAudio = rate;
      }
    }
    // Without an output there is nothing to compare. NaN is printed as such and carries over into
    // the margin.
    const double ssim = outcome.output.empty() ? std::nan("") : Ssim(outcome.output, input, below + "/ssim.log");
    const std::string reference = below + "/reference.mp4";
    const double referenceSsim =
        ReferenceEncode(input, sourceVideo, reference) ? Ssim(reference, input, below + "/ssim.log") : std::nan("");
    fs::remove(reference);
    // Only now, because the output had to stay for both the probe and the SSIM comparison.
    RemoveOutputs(below);
    const double margin = ssim - referenceSsim;
    const double inputBytes = static_cast<double>(fs::file_size(input));
    std::printf("%-22s %8.1f %9.1f %9.1f %9.1f %9.1f %7.3f %8.4f %8.4f %+8.4f  %s\n", shape.name.c_str(),
                inputBytes / 1e3, sourceVideo / 1e3, sourceAudio / 1e3, outVideo / 1e3, outAudio / 1e3,
                static_cast<double>(outcome.outputBytes) / inputBytes, ssim, referenceSsim, margin,
                outcome.type.c_str());
    // SSIM 0.9712 against 0.9790 gives a margin of -0.0078, which holds. A NaN on either side
    // makes the comparison false, so an input without a figure never counts.
    if (outcome.type == kSucceeded && margin >= -0.01) ++held;
  }
  std::printf("SSIM no lower than the reference's less 0.01: %d of %zu; same codecs (H.264 MOV) out/in goal <= 1.1\n",
              held, corpus.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string worker = SHRINKMILL_PATH;
  // A named folder keeps its clips and shapes, and a later run with the same folder reuses them.
  // The fresh one under /tmp is not deleted at the end.
  std::string folder = argc > 1 ? argv[1] : "";
  if (folder.empty()) {
    std::string pattern = "/tmp/shrinkmill_bench_XXXXXX";
    if (!mkdtemp(pattern.data())) return 1;
    folder = pattern;
  }
  fs::create_directories(folder);
  // "shapes" as the second argument runs only the real-world shapes.
  if (argc > 2 && std::string(argv[2]) == "shapes") return RunShapes(folder, worker);
  // "below" runs only the inputs already below their limit.
  if (argc > 2 && std::string(argv[2]) == "below") return RunBelowLimit(folder, worker);
  const std::string corpus = folder + "/corpus";
  fs::create_directories(corpus);

  // Different motion and length; every limit is far below its input.
  const std::vector<BenchClip> clips = {
      {"static_640x360_20s.mov", "smptehdbars=size=640x360:rate=30", 20, 1, false, true},
      {"moving_320x240_30s.mov", "testsrc2=size=320x240:rate=30", 30, 2, true},
      {"moving_640x360_15s.mov", "testsrc2=size=640x360:rate=30", 15, 1.5, false},
      {"noisy_640x360_10s.mov", "testsrc2=size=640x360:rate=30,noise=alls=40:allf=t", 10, 2, true},
      {"noisy_480x270_40s.mov", "testsrc2=size=480x270:rate=30,noise=alls=30:allf=t", 40, 3, false},
      {"noisy_320x240_20s.mov", "testsrc2=size=320x240:rate=30,noise=alls=60:allf=t", 20, 1, false},
      {"static_320x240_12s.mov", "smptebars=size=320x240:rate=30", 12, 0.5, false, true},
      {"moving_640x360_25s.mov", "testsrc2=size=640x360:rate=30,hue=H=t", 25, 4, false},
      {"noisy_640x360_30s.mov", "testsrc2=size=640x360:rate=30,noise=alls=20:allf=t", 30, 3.5, false},
      {"moving_480x270_10s.mov", "testsrc2=size=480x270:rate=30,boxblur=2", 10, 0.8, true},
  };
  std::cout << "Making " << clips.size() << " clips in " << corpus << "\n";
  for (const BenchClip& clip : clips) {
    if (!MakeClip(clip, corpus + "/" + clip.name)) {
      std::cerr << "could not make " << clip.name << "\n";
      return 1;
    }
  }

  // Made once for all clips; RunShapes makes its own in the same place later, after these commands
  // have been taken.
  const std::string recording = MakeRecordingBundle(folder, worker);
  std::cout << "\nSize use (output bytes / limit) and attempts\n";
  std::printf("%-26s %10s %10s %12s %8s %9s %10s\n", "clip", "input MB", "limit MB", "output B", "use", "attempts",
              "w/o hw");
  double useSum = 0, movingUseSum = 0;
  // Results count successes only, the moving ones leave out the still pictures, and oneAttempt
  // looks at every clip.
  int results = 0, movingResults = 0, atOrAbove = 0, oneAttempt = 0;
  // Carries a clip's recorded commands over to the overhead part, as TakeCommands has deleted them
  // from the log by then.
  struct Timed {
    std::string name;
    std::vector<Command> commands;
    double limitMB;
  };
  std::vector<Timed> timed;
  for (const BenchClip& clip : clips) {
    const std::string input = corpus + "/" + clip.name;
    RemoveOutputs(corpus);
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g", clip.limitMB);
    // The names bind to the members of Outcome by position, so the order there must not change
    // without this line; the last one is the number of hardware attempts.
    const auto [type, output, outputBytes, attempts, hardware] =
        ReadOutcome(Spawn(recording + "/Shrinkmill", {limit, kAuto, kKeep, input}, true).out);
    std::vector<Command> commands = TakeCommands(recording);
    // An output of 1,380,000 bytes under a limit of 1.5 MB gives 0.92. Exactly 1.0 is counted as
    // reaching the limit below.
    const double use = static_cast<double>(outputBytes) / (clip.limitMB * 1e6);
    std::printf("%-26s %10.2f %10g %12llu %8.3f %9d %10d  %s\n", clip.name.c_str(),
                static_cast<double>(fs::file_size(input)) / 1e6, clip.limitMB,
                static_cast<unsigned long long>(outputBytes), use, attempts, attempts - hardware, type.c_str());
    if (type == kSucceeded) {
      useSum += use;
      ++results;
      // The clip's name decides: those beginning with "static" are still pictures, which may need
      // far less than their limit and would pull the mean down. The comma joins both updates under
      // the one condition.
      if (clip.name.rfind("static", 0) != 0) movingUseSum += use, ++movingResults;
      if (use >= 1.0) ++atOrAbove;
    }
    // A hardware pass followed by one software attempt reports 2 attempts, 1 of them hardware, and
    // counts as one here. The figure thus compares between machines with and without such an
    // encoder.
    if (attempts - hardware <= 1) ++oneAttempt;
    // Moves the commands away, so nothing after this line may use them.
    if (clip.timed) timed.push_back({clip.name, std::move(commands), clip.limitMB});
  }
  RemoveOutputs(corpus);
  // Without a single success the mean is printed as 0 instead of dividing by zero.
  std::printf("successes %d of %zu; outputs at or above their limit: %d; mean use %.3f (goal >= 0.85)\n", results,
              clips.size(), atOrAbove, results ? useSum / results : 0.0);
  std::printf("mean use without the still pictures: %.3f over %d clips\n",
              movingResults ? movingUseSum / movingResults : 0.0, movingResults);
  std::printf("at most one attempt (hardware fallback discounted): %d of %zu (goal >= 9 of 10)\n", oneAttempt,
              clips.size());

  std::cout << "\nOverhead: the worker / the same ffprobe and ffmpeg commands run directly (best of 5, alternating)\n"
               "(CPU: user + system time of everything started, worker included)\n";
  const std::string bundleWorker = worker;
  for (const Timed& clip : timed) {
    // The four minima are kept separately, so the best wall time and the best CPU time may come
    // from different rounds.
    double bestWorker = 1e9, bestDirect = 1e9, bestWorkerCpu = 1e9, bestDirectCpu = 1e9;
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g", clip.limitMB);
    for (int round = 0; round < 5; ++round) {
      RemoveOutputs(corpus);
      // The counter covers everything reaped so far, hence a reading before each side. Spawn has
      // reaped its child when it returns, so the difference holds exactly what was run in between.
      double cpu = ChildrenCpuSeconds();
      // Uses the plain worker, as the recording scripts would add their shells to both its time
      // and its CPU figure.
      bestWorker = std::min(bestWorker, Spawn(bundleWorker, {limit, kAuto, kKeep, corpus + "/" + clip.name}, true).seconds);
      bestWorkerCpu = std::min(bestWorkerCpu, ChildrenCpuSeconds() - cpu);
      RemoveOutputs(corpus);
      cpu = ChildrenCpuSeconds();
      const auto start = Clock::now();
      // The output is read here too, so that both sides pay for a pipe and its reader.
      for (const Command& command : clip.commands) Spawn(command.program, command.arguments, true);
      bestDirect = std::min(bestDirect, std::chrono::duration<double>(Clock::now() - start).count());
      bestDirectCpu = std::min(bestDirectCpu, ChildrenCpuSeconds() - cpu);
    }
    RemoveOutputs(corpus);
    std::printf("%-26s %zu commands  wall: worker %.3f s, direct %.3f s, ratio %.3f (goal <= 1.05)"
                "  CPU: %.3f s / %.3f s, ratio %.3f\n",
                clip.name.c_str(), clip.commands.size(), bestWorker, bestDirect, bestWorker / bestDirect, bestWorkerCpu,
                bestDirectCpu, bestWorkerCpu / bestDirectCpu);
  }

  // The hardware encoder's search, as a run makes it at its first input with a rate for it,
  // against the encoder query that every run made before the search existed.
  {
    shrinkmill::ProcessRunner runner;
    const shrinkmill::HardwareDevices devices = shrinkmill::FindHardwareDevices();
    double bestSearch = 1e9, bestQuery = 1e9;
    const shrinkmill::HardwareEncoder* found = nullptr;
    for (int round = 0; round < 5; ++round) {
      // A new search for each round, so that nothing one of them has kept shortens the next. The
      // environment variable is honoured as in a run, so a value set there changes what is
      // measured.
      shrinkmill::HardwareSearch search(shrinkmill::ReadHardwareChoice(std::getenv(shrinkmill::kHardwareEncoderVariable)),
                                        [] { return shrinkmill::FindHardwareDevices(); });
      auto start = Clock::now();
      found = search.Find(runner, QUILLON_FFMPEG);
      bestSearch = std::min(bestSearch, std::chrono::duration<double>(Clock::now() - start).count());
      start = Clock::now();
      int status = 0;
      // Only the time is of interest; the list of encoders and the status are dropped.
      runner.Run(QUILLON_FFMPEG, {"-hide_banner", "-encoders"}, status, {});
      bestQuery = std::min(bestQuery, std::chrono::duration<double>(Clock::now() - start).count());
    }
    // The last figure subtracts one best time from the other, so it can fall below zero when the
    // search is quicker than the query.
    std::printf("\nHardware encoder search (best of 5): %zu render nodes, NVIDIA %s; found %s in %.2f ms; the "
                "encoder query of every earlier run alone %.2f ms; added beyond it %.2f ms (goal <= 50)\n",
                devices.renderNodes.size(), devices.nvidia ? "yes" : "no",
                found ? std::string(shrinkmill::EncoderName(found->api)).c_str() : "none", bestSearch * 1e3,
                bestQuery * 1e3, (bestSearch - bestQuery) * 1e3);
  }

  // Memory: nonexistent inputs, with a stand-in ffprobe that fails at once, so 2,000 inputs take
  // seconds; the worker's own work per input (events, probe failure, result) is unchanged.
  std::cout << "\nPeak RSS of the worker itself (VmHWM, sampled every millisecond)\n";
  const std::string memoryBundle = folder + "/memory";
  fs::create_directories(memoryBundle);
  fs::copy_file(worker, memoryBundle + "/Shrinkmill", fs::copy_options::overwrite_existing);
  // In a reused folder the links exist already, and create_symlink throws on a name that is taken.
  // Removing a missing file does nothing, so a fresh folder passes as well.
  fs::remove(memoryBundle + "/ffmpeg");
  fs::remove(memoryBundle + "/ffprobe");
  fs::create_symlink(QUILLON_FFMPEG, memoryBundle + "/ffmpeg");
  // /bin/false ignores its arguments, prints nothing and exits with 1, so every probe fails
  // without reading a file.
  fs::create_symlink("/bin/false", memoryBundle + "/ffprobe");
  // Memory that grew with the number of inputs would show as a difference between the two lines; a
  // fixed cost appears in both.
  for (const int count : {2, 2000}) {
    Args arguments = {"10", kAuto, kKeep};
    for (int i = 0; i < count; ++i) arguments.push_back(folder + "/missing/clip" + std::to_string(i) + ".mov");
    // The events are discarded, not collected here. Sampling reads the status of this one process,
    // so memory of the tools it starts is not included.
    const Child run = Spawn(memoryBundle + "/Shrinkmill", arguments, false, true);
    std::printf("%5d inputs: peak RSS %.2f MB, %.2f s, status %d (goal flat, <= 16 MB)\n", count,
                static_cast<double>(run.peakKiB) / 1024, run.seconds, run.status);
  }
  // The result is kept until the last part has run, so its figures are printed even if a shape
  // could not be made. The exit status is 1 if either part reports a failure.
  const int shapes = RunShapes(folder, worker);
  return RunBelowLimit(folder, worker) != 0 ? 1 : shapes;
}
