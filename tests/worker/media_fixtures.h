#pragma once
// Small media files made with the system's ffmpeg the first time a test asks for them, kept in
// the build folder for the rest of the run.

#include <string>

namespace shrinkmill::testing {

// Path of the named fixture, generating it when missing. Empty when ffmpeg failed.
// Names: clip.mov, slow.mov, rotated.mp4, hdr.mp4, anamorphic.mp4, cover_first.mp4,
// cover_only.mp4, audio.m4a, damaged.mp4, empty.mp4, and shapes people keep: obs.mkv, vfr.mkv
// (variable frame rate), hlg.mov (HDR tagged by its transfer alone), long_audio.mp4 (audio runs
// longer than the video), pipe.webm (no duration stated), film.mkv (23.976 fps), audio_first.mkv,
// mpeg4.avi (MPEG-4 and MP3), surround.mkv (5.1, a second track, subtitles), odd.mov (odd
// width and height), short.mov (0.4 s), late_start.mkv (times from 10 s), late_video.webm (piped,
// the picture 1 s after the sound), picture.mp4 and photo.mp4 (a PNG and a JPEG).
std::string MediaFixture(const std::string& name);

// Generates every fixture; returns false when one failed.
bool MakeAllMediaFixtures();

}  // namespace shrinkmill::testing
