// The real host, script, worker and window on generated clips.
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "action_url.h"
#include "action_url_fixtures.h"
#include "host_launch_option.h"
#include "quillon_delegate.h"
#include "test_support.h"

namespace quillon {
namespace {

TEST(EndToEnd, ConvertURLLeavesAnMP3BesideItsInputAndTheHostQuits) {
  IsolatedHome home;
  TempDir media;
  const auto input = media.path() / "my tone.wav";
  testing::MakeClip(input, false, true);
  // The path is appended after the pattern is expanded, so a brace in the folder's name is never
  // taken for a word, and it is escaped because the file name holds a space.
  const std::string url =
      testing::ActionURLText("quillon://{convert}?{format}={mp3}&{path}=") + PercentEncode(input.string());

  const auto result = testing::RunProgram(QUILLON_HOST_EXECUTABLE, {QString::fromUtf8(kURLsFromStdinOption)},
                                          home.environment(), url + "\n", 60s);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(testing::StreamCodec(media.path() / "my tone.mp3", "a"), "mp3");
  EXPECT_NE(ReadFile(home.conversionLog()).find("Converted: " + input.string()), std::string::npos)
      << ReadFile(home.conversionLog());
}

// {Quick} expands to a capitalised target word, which the reader refuses, so the host starts with
// a URL but no work.
TEST(EndToEnd, AStartWithoutAValidRequestQuitsAtTheLaunchCheck) {
  IsolatedHome home;
  const auto started = std::chrono::steady_clock::now();
  const auto result = testing::RunProgram(QUILLON_HOST_EXECUTABLE,
                                          {QString::fromStdString(
                                              testing::ActionURLText("quillon://{compress}?{target}={Quick}&{path}=/a.mov"))},
                                          home.environment(), "", 60s);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  // The check waits at least its 3 s; a slow machine only makes this longer.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 2900ms);
}

// Returns null while no visible window shows an enabled button with exactly this text, so a caller
// can poll it until the button appears.
QPushButton* FindButton(const QString& text) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible()) continue;
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
      if (button->text() == text && button->isVisible() && button->isEnabled()) return button;
    }
  }
  return nullptr;
}

// Runs the delegate inside the test process, so the window can be found and clicked directly.
TEST(EndToEnd, CompressURLLeavesAnMP4BesideTheClipAndClosingTheWindowQuits) {
  const std::filesystem::path resources = QUILLON_RESOURCES_DIR;
  if (!std::filesystem::exists(resources / "Shrinkmill")) GTEST_SKIP() << "the worker is not built";
  IsolatedHome home;
  TempDir media;
  const auto clip = media.path() / "clip.mov";
  testing::MakeClip(clip, true, true, 2);

  QuillonDelegate delegate(resources);
  int terminations = 0;
  // Counts the requests to quit instead of ending the test process.
  delegate.terminate = [&] { ++terminations; };
  delegate.applicationDidFinishLaunching();
  delegate.openURLs({testing::ActionURLText("quillon://{compress}?{target}={10}&{path}=") + PercentEncode(clip.string())});
  ASSERT_EQ(delegate.compressions.size(), 1u);
  // A QPointer becomes null when its object is destroyed, which lets the last check see the
  // controller's release without keeping it alive.
  const QPointer<CompressionController> controller = *delegate.compressions.begin();

  QPushButton* done = nullptr;
  // The assignment inside the condition is intended: it keeps the button that ended the wait for
  // the click below.
  ASSERT_TRUE(RunUntil([&] { return (done = FindButton("Done")) != nullptr; }, 120s));
  EXPECT_EQ(testing::StreamCodec(media.path() / "clip_under-10MB.mp4", "v"), "h264");
  EXPECT_EQ(terminations, 0) << "the finished window keeps the application open";

  QTest::mouseClick(done, Qt::LeftButton);
  // The click's effects may arrive through later events, so the quit is awaited with the event
  // loop running.
  EXPECT_TRUE(RunUntil([&] { return terminations == 1; }, 10s));
  EXPECT_TRUE(delegate.compressions.empty());
  EXPECT_TRUE(RunUntil([&] { return controller.isNull(); }, 10s)) << "the closed window is released";
}

}  // namespace
}  // namespace quillon
