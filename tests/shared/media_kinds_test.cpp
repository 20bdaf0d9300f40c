/*
 * Checks how PathExtension derives a lower-case extension from a path, and that the extension and
 * format tables match such text exactly.
 */
#include "media_kinds.h"

#include "action_vocabulary.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

// A dot in a parent folder does not count, so "/a.b/notes" has no extension.
TEST(PathExtension, TakesLowerCasedTextAfterLastDotOfLastComponent) {
  struct Case {
    const char* path;
    const char* extension;
  } const cases[] = {
      {"/a/clip.MOV", "mov"},
      {"/a/holiday.final.mkv", "mkv"},
      {"/a.b/notes", ""},
      {"/a/holiday.mov/", "mov"},  // a folder named like a video counts as one
      {"clip.", ""},
      {"", ""},
      {"/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PathExtension(c.path), c.extension) << c.path;
}

TEST(MediaKinds, TablesAnswerForLowerCaseExtensionsOnly) {
  EXPECT_TRUE(IsVideoExtension("webm"));
  EXPECT_FALSE(IsVideoExtension("MOV"));
  EXPECT_FALSE(IsVideoExtension("mp3"));
  EXPECT_TRUE(IsAudioExtension("aiff"));
  EXPECT_FALSE(IsAudioExtension("mp4"));
  // Each word must lead back to its own format, so two formats sharing a word would fail here.
  for (const auto& [format, word] : kWords<AudioFormat>) EXPECT_EQ(ChoiceOf<AudioFormat>(word), format) << word;
  EXPECT_FALSE(ChoiceOf<AudioFormat>("flac"));
}

}  // namespace
}  // namespace quillon
