#include "media_fixtures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <vector>

#include "child_process.h"

namespace shrinkmill::testing {
namespace {

using Args = std::vector<std::string>;

const Args kQuiet = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};

Args Concat(std::initializer_list<Args> parts) {
  Args all;
  for (const Args& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

bool Ffmpeg(const Args& arguments) {
  int status = -1;
  Run(QUILLON_FFMPEG, Concat({kQuiet, arguments}), status);
  return status == 0;
}

Args TestSource(const char* size, const char* seconds) {
  return {"-f", "lavfi", "-i", std::string("testsrc2=size=") + size + ":rate=30:duration=" + seconds};
}
Args Sine(const char* seconds) { return {"-f", "lavfi", "-i", std::string("sine=frequency=440:duration=") + seconds}; }

// A WebM written to a pipe, whose muxer cannot go back to record the duration. libvpx's
// "good" deadline: "realtime" picks its speed by the clock, so the picture, and the rates
// measured from it, would change with the machine's load.
bool WebMThroughAPipe(const Args& inputs, const std::string& part) {
  int status = -1;
  const auto bytes = Run(QUILLON_FFMPEG, Concat({kQuiet, inputs,
                                                 {"-c:v", "libvpx", "-deadline", "good", "-cpu-used", "4", "-b:v",
                                                  "300k", "-c:a", "libopus", "-f", "webm", "pipe:1"}}),
                         status);
  return status == 0 && bytes && static_cast<bool>(std::ofstream(part, std::ios::binary) << *bytes);
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Writes `target` through a temporary name, so parallel tests never see half a file.
bool Make(const std::string& name, const std::string& target) {
  const std::string part = target + ".part" + std::to_string(getpid()) + ".mp4";
  const std::string folder = WORKER_MEDIA_DIR;
  bool made = false;
  if (name == "clip.mov") {
    // Light noise keeps the rate near 2 Mbit/s, high enough for the hardware-encoder path of quick mode.
    made = Ffmpeg(Concat({TestSource("320x240", "2"), Sine("2"),
                          {"-vf", "noise=alls=20:allf=t", "-c:v", "libx264", "-b:v", "2M", "-c:a", "aac", "-shortest",
                           "-f", "mov", part}}));
  } else if (name == "slow.mov") {
    // Noise makes every frame expensive, so a signal lands while ffmpeg is still at work.
    made = Ffmpeg(Concat({TestSource("640x360", "6"), Sine("6"),
                          {"-vf", "noise=alls=60:allf=t", "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "4M",
                           "-c:a", "aac", "-shortest", "-f", "mov", part}}));
  } else if (name == "rotated.mp4") {
    // A display matrix, as phones write: ffmpeg 7 sets it with -display_rotation, which 5.1
    // does not know; 5.1 makes it from a "rotate" tag when copying, which 7 keeps as a tag.
    const std::string plain = target + ".plain.mp4";
    made = Ffmpeg(Concat({TestSource("160x120", "1"), {"-c:v", "libx264", "-f", "mp4", plain}})) &&
           (Ffmpeg({"-display_rotation:v:0", "90", "-i", plain, "-c", "copy", "-f", "mp4", part}) ||
            Ffmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", "-f", "mp4", part}));
    std::remove(plain.c_str());
  } else if (name == "hdr.mp4") {
    // The colour tags on the frames: ffmpeg 7.1 tags its output as its frames are, whatever
    // -color_trc and -color_primaries say.
    made = Ffmpeg(Concat({TestSource("160x120", "1"),
                          {"-vf", "setparams=color_trc=smpte2084:color_primaries=bt2020:colorspace=bt2020nc",
                           "-pix_fmt", "yuv420p10le", "-c:v", "libx264", "-f", "mp4", part}}));
  } else if (name == "anamorphic.mp4") {
    made = Ffmpeg(Concat({TestSource("160x120", "1"), {"-vf", "setsar=4/3", "-c:v", "libx264", "-f", "mp4", part}}));
  } else if (name == "cover_first.mp4" || name == "cover_only.mp4") {
    const std::string cover = folder + "/cover.png";
    if (!Exists(cover) && !Ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=64x64", "-frames:v", "1", cover})) {
      return false;
    }
    if (name == "cover_first.mp4") {
      const std::string clip = MediaFixture("clip.mov");
      made = !clip.empty() && Ffmpeg({"-i", clip, "-i", cover, "-map", "1", "-map", "0", "-c", "copy",
                                      "-disposition:v:0", "attached_pic", "-f", "mp4", part});
    } else {
      made = Ffmpeg(Concat({Sine("1"), {"-i", cover, "-map", "0", "-map", "1", "-c:a", "aac", "-c:v", "copy",
                                        "-disposition:v:0", "attached_pic", "-f", "mp4", part}}));
    }
  } else if (name == "obs.mkv") {
    // Millisecond timestamps, with audio: what a screen recorder writes.
    made = Ffmpeg(Concat({TestSource("320x240", "2"), Sine("2"), {"-c:v", "libx264", "-c:a", "aac", "-f", "matroska", part}}));
  } else if (name == "vfr.mkv") {
    // A screen recording: frames only while something moves, so the rate varies.
    made = Ffmpeg(Concat({TestSource("320x240", "3"), Sine("3"),
                          {"-vf", "select='lt(mod(t\\,1)\\,0.5)+not(mod(n\\,7))'", "-fps_mode", "vfr", "-c:v",
                           "libx264", "-c:a", "aac", "-f", "matroska", part}}));
  } else if (name == "hlg.mov") {
    made = Ffmpeg(Concat({TestSource("160x120", "1"), {"-vf", "setparams=color_trc=arib-std-b67", "-pix_fmt",
                                                        "yuv420p10le", "-c:v", "libx264", "-f", "mov", part}}));
  } else if (name == "long_audio.mp4") {
    made = Ffmpeg(Concat({TestSource("160x120", "1"), Sine("3"), {"-c:v", "libx264", "-c:a", "aac", "-f", "mp4", part}}));
  } else if (name == "pipe.webm") {
    made = WebMThroughAPipe(Concat({TestSource("160x120", "2"), Sine("2")}), part);
  } else if (name == "film.mkv") {
    made = Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=24000/1001:duration=2", "-f", "lavfi", "-i",
                   "sine=duration=2", "-c:v", "libx264", "-c:a", "aac", "-f", "matroska", part});
  } else if (name == "audio_first.mkv") {
    made = Ffmpeg(Concat({TestSource("320x240", "2"), Sine("2"),
                          {"-map", "1", "-map", "0", "-c:v", "libx264", "-c:a", "aac", "-f", "matroska", part}}));
  } else if (name == "mpeg4.avi") {
    made = Ffmpeg(Concat({TestSource("320x240", "2"), Sine("2"),
                          {"-c:v", "mpeg4", "-q:v", "4", "-c:a", "libmp3lame", "-f", "avi", part}}));
  } else if (name == "surround.mkv") {
    // 5.1 audio, a second audio track and subtitles, as films come.
    const std::string subtitles = folder + "/subtitles.srt";
    // Closed before ffmpeg reads it.
    const bool written = static_cast<bool>(std::ofstream(subtitles) << "1\n00:00:00,200 --> 00:00:01,000\nHello\n");
    made = written && Ffmpeg(Concat({TestSource("320x180", "2"), Sine("2"), Sine("2"),
                          {"-i", subtitles, "-filter_complex", "[1:a]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[s]",
                           "-map", "0:v", "-map", "[s]", "-map", "2:a", "-map", "3", "-c:v", "libx264", "-c:a", "aac",
                           "-c:s", "srt", "-f", "matroska", part}}));
  } else if (name == "odd.mov") {
    made = Ffmpeg(Concat({TestSource("161x121", "1"), Sine("1"),
                          {"-pix_fmt", "yuv444p", "-c:v", "libx264", "-c:a", "aac", "-f", "mov", part}}));
  } else if (name == "short.mov") {
    made = Ffmpeg(Concat({TestSource("320x240", "0.4"), Sine("0.4"), {"-c:v", "libx264", "-c:a", "aac", "-f", "mov", part}}));
  } else if (name == "late_start.mkv") {
    // Cut from a broadcast and remuxed with its times kept: the first packets at 10 s, and a
    // stated duration that counts from zero.
    made = Ffmpeg(Concat({TestSource("160x120", "2"), Sine("2"),
                          {"-c:v", "libx264", "-c:a", "aac", "-output_ts_offset", "10", "-f", "matroska", part}}));
  } else if (name == "late_video.webm") {
    // The picture starts 1 s after the sound.
    made = WebMThroughAPipe(Concat({{"-itsoffset", "1"}, TestSource("160x120", "1"), Sine("2")}), part);
  } else if (name == "picture.mp4" || name == "photo.mp4") {
    // A still picture given a video's name.
    made = Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1", "-c:v",
                   name == "picture.mp4" ? "png" : "mjpeg", "-f", "image2pipe", part});
  } else if (name == "audio.m4a") {
    made = Ffmpeg(Concat({Sine("1"), {"-c:a", "aac", "-f", "mp4", part}}));
  } else if (name == "damaged.mp4") {
    // The start of a real file with the rest overwritten.
    const std::string clip = MediaFixture("clip.mov");
    std::ifstream in(clip, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t i = 64; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
    made = !bytes.empty() && static_cast<bool>(std::ofstream(part, std::ios::binary) << bytes);
  } else if (name == "empty.mp4") {
    made = static_cast<bool>(std::ofstream(part, std::ios::binary));
  }
  if (made) made = std::rename(part.c_str(), target.c_str()) == 0;
  std::remove(part.c_str());
  return made;
}

const char* const kNames[] = {"clip.mov",        "slow.mov",       "rotated.mp4", "hdr.mp4",    "anamorphic.mp4",
                              "cover_first.mp4", "cover_only.mp4", "audio.m4a",   "damaged.mp4", "empty.mp4",
                              "obs.mkv",         "vfr.mkv",        "hlg.mov",     "long_audio.mp4", "pipe.webm",
                              "film.mkv",        "audio_first.mkv", "mpeg4.avi",  "surround.mkv",   "odd.mov",
                              "short.mov",       "late_start.mkv", "late_video.webm", "picture.mp4", "photo.mp4"};

}  // namespace

std::string MediaFixture(const std::string& name) {
  mkdir(WORKER_MEDIA_DIR, 0755);
  const std::string target = std::string(WORKER_MEDIA_DIR) + "/" + name;
  if (Exists(target) || Make(name, target)) return target;
  return {};
}

bool MakeAllMediaFixtures() {
  bool all = true;
  for (const char* name : kNames) all = !MediaFixture(name).empty() && all;
  return all;
}

}  // namespace shrinkmill::testing
