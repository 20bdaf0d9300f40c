#include "quillon_delegate.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace quillon {
namespace {

// Prints its arguments to the log; "sleep=S", "exit=N" and "kill" steer how it ends.
constexpr const char* kFakeConvertScript = R"(#!/bin/sh
printf 'argc=%s\n' "$#"
for a in "$@"; do printf '[%s]\n' "$a"; done
code=0
for a in "$@"; do
  case $a in
    sleep=*) sleep "${a#sleep=}" ;;
    exit=*) code=${a#exit=} ;;
    kill) kill -9 $$ ;;
  esac
done
exit $code
)";

class QuillonDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(resources() / "convert_media.sh", kFakeConvertScript, true);
    // A worker that ends at once, so that compression windows settle quickly.
    WriteFile(resources() / "Shrinkmill", "#!/bin/sh\nexit 0\n", true);
    delegate = std::make_unique<QuillonDelegate>(resources());
    delegate->launchCheckDelay = 100ms;
    delegate->terminate = [this] { ++terminations; };
  }

  void TearDown() override {
    for (const auto& controller : delegate->compressions) opened.emplace_back(controller);
    delegate.reset();
    // Each window holds itself until its end-of-run step has run; let those run now.
    EXPECT_TRUE(RunUntil([&] { return std::ranges::all_of(opened, [](auto& c) { return c.expired(); }); }, 10s));
  }

  std::filesystem::path resources() const { return bundle.path() / "Contents" / "Resources"; }

  // Closes a window the way the window does: its callback runs once.
  void closeWindow(const std::shared_ptr<CompressionController>& controller) {
    opened.emplace_back(controller);
    auto onClose = std::exchange(controller->onClose, nullptr);
    ASSERT_TRUE(onClose);
    onClose();
  }

  IsolatedHome home;
  TempDir bundle;
  std::unique_ptr<QuillonDelegate> delegate;
  int terminations = 0;
  std::vector<std::weak_ptr<CompressionController>> opened;
};

TEST_F(QuillonDelegateTest, ConversionRunsTheScriptOnceWithEachPathUnchangedAndAppendsToTheLog) {
  // "\xff" is not UTF-8: file names are bytes, and reach the script as they are.
  const std::vector<std::string> paths{"/music/a b.wav", "it's \"quoted\".mp3", "-dash.flac", "line\nfeed.ogg",
                                       "/music/\xff.wav"};
  ASSERT_FALSE(std::filesystem::exists(home.conversionLog().parent_path()));

  delegate->startConversionPaths(paths, "mp3");
  EXPECT_EQ(delegate->tasks.size(), 1u);
  ASSERT_TRUE(RunUntil([&] { return terminations == 1; }, 10s));
  EXPECT_TRUE(delegate->tasks.empty());
  const std::string first =
      "argc=6\n[mp3]\n[/music/a b.wav]\n[it's \"quoted\".mp3]\n[-dash.flac]\n[line\nfeed.ogg]\n[/music/\xff.wav]\n";
  EXPECT_EQ(ReadFile(home.conversionLog()), first);

  // From an action URL, a percent-encoded byte that is not UTF-8 arrives as that byte.
  delegate->handleConversionURL("quillon://convert?format=WAV&path=/x%FF.wav");
  ASSERT_TRUE(RunUntil([&] { return terminations == 2; }, 10s));
  EXPECT_EQ(ReadFile(home.conversionLog()), first + "argc=2\n[wav]\n[/x\xff.wav]\n");
}

TEST_F(QuillonDelegateTest, EveryEndOfTheScriptIsHandledAlike) {
  for (const char* ending : {"exit=0", "exit=3", "kill"}) {
    terminations = 0;
    delegate->startConversionPaths({ending}, "m4a");
    EXPECT_TRUE(RunUntil([&] { return terminations == 1; }, 10s)) << ending;
    EXPECT_TRUE(delegate->tasks.empty()) << ending;
  }
}

TEST_F(QuillonDelegateTest, ConversionsRunTogetherAndTheLaterEndQuits) {
  delegate->startConversionPaths({"sleep=0.8"}, "mp3");
  delegate->startConversionPaths({"sleep=0.1"}, "wav");
  EXPECT_EQ(delegate->tasks.size(), 2u);
  ASSERT_TRUE(RunUntil([&] { return delegate->tasks.size() == 1; }, 10s));
  EXPECT_EQ(terminations, 0);
  ASSERT_TRUE(RunUntil([&] { return terminations == 1; }, 10s));
  const std::string log = ReadFile(home.conversionLog());
  EXPECT_NE(log.find("[sleep=0.8]"), std::string::npos);
  EXPECT_NE(log.find("[sleep=0.1]"), std::string::npos);
}

TEST_F(QuillonDelegateTest, MissingOrUnlaunchableScriptStartsNothingAndMakesNoIdleCheck) {
  std::filesystem::permissions(resources() / "convert_media.sh", std::filesystem::perms::owner_read);
  delegate->startConversionPaths({"/a.wav"}, "mp3");
  EXPECT_TRUE(delegate->tasks.empty());

  std::filesystem::remove(home.conversionLog());
  std::filesystem::remove(resources() / "convert_media.sh");
  delegate->handleConversionURL("quillon://convert?format=mp3&path=/a.wav");
  EXPECT_TRUE(delegate->tasks.empty());
  EXPECT_FALSE(std::filesystem::exists(home.conversionLog()));
  RunUntil([] { return false; }, 200ms);
  EXPECT_EQ(terminations, 0);
}

TEST_F(QuillonDelegateTest, LaunchCheckQuitsOnlyAStartWithoutWork) {
  delegate->applicationDidFinishLaunching();
  delegate->openURLs({"quillon://compress?target=Quick&path=/a.mov", "quillon://convert?format=mp3"});
  EXPECT_EQ(terminations, 0) << "an ignored URL makes no idle check";
  EXPECT_TRUE(RunUntil([&] { return terminations == 1; }, 5s));

  // A conversion outlasting the check keeps the application open until it ends.
  terminations = 0;
  delegate->applicationDidFinishLaunching();
  delegate->openURLs({"quillon://convert?format=mp3&path=sleep%3D0.5"});
  RunUntil([] { return false; }, 300ms);
  EXPECT_EQ(terminations, 0);
  EXPECT_TRUE(RunUntil([&] { return terminations == 1; }, 10s));
}

TEST_F(QuillonDelegateTest, OptionsDialogHoldsTheApplicationOpenAndItsCancelQuits) {
  int asked = 0;
  delegate->askForOptions = [&]() -> std::optional<CompressionOptionsRecord> {
    ++asked;
    EXPECT_EQ(delegate->pendingDialogs, 1);
    // The dialog stays open past the launch-time check.
    RunUntil([] { return false; }, 300ms);
    EXPECT_EQ(terminations, 0);
    return std::nullopt;
  };
  delegate->applicationDidFinishLaunching();
  delegate->handleConversionURL("QUILLON://Compress?target=custom&path=/v/clip.MOV");
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(delegate->pendingDialogs, 0);
  EXPECT_TRUE(delegate->compressions.empty());
  EXPECT_EQ(terminations, 1);
}

TEST_F(QuillonDelegateTest, URLsAreHandledInOrderAndTheLastPieceOfWorkQuits) {
  delegate->askForOptions = [&]() -> std::optional<CompressionOptionsRecord> {
    EXPECT_TRUE(delegate->tasks.empty()) << "the convert URL comes after the dialog's";
    return CompressionOptionsRecord{7.5, "720", true};
  };
  delegate->openURLs({"quillon://compress?target=custom&path=/v/a.mp4",
                      "quillon://convert?format=wav&path=sleep%3D0.2"});
  EXPECT_EQ(delegate->compressions.size(), 1u);
  EXPECT_EQ(delegate->tasks.size(), 1u);
  ASSERT_TRUE(RunUntil([&] { return delegate->tasks.empty(); }, 10s));
  EXPECT_EQ(terminations, 0) << "the window is still open";
  closeWindow(*delegate->compressions.begin());
  EXPECT_TRUE(delegate->compressions.empty());
  EXPECT_EQ(terminations, 1);
}

TEST_F(QuillonDelegateTest, EachCompressRequestGetsItsWindowAndTheLastCloseQuits) {
  delegate->openURLs({"quillon://compress?target=20&path=/v/a.mov"});
  // A window whose worker cannot be launched stays registered until it is closed.
  std::filesystem::remove(resources() / "Shrinkmill");
  delegate->openURLs({"quillon://compress?target=quick&path=/v/b.mkv"});
  ASSERT_EQ(delegate->compressions.size(), 2u);
  RunUntil([] { return false; }, 200ms);
  EXPECT_EQ(terminations, 0);
  const std::vector<std::shared_ptr<CompressionController>> windows(delegate->compressions.begin(),
                                                                    delegate->compressions.end());
  closeWindow(windows[0]);
  EXPECT_EQ(delegate->compressions.size(), 1u);
  EXPECT_EQ(terminations, 0);
  closeWindow(windows[1]);
  EXPECT_TRUE(delegate->compressions.empty());
  EXPECT_EQ(terminations, 1);
}

TEST_F(QuillonDelegateTest, ACompressPathThatIsNotUTF8ReachesTheWorkerAsItsBytes) {
  const auto args = bundle.path() / "args";
  WriteFile(resources() / "Shrinkmill", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + args.string() + "'\n", true);
  delegate->handleConversionURL("quillon://compress?target=50&path=/v/%FF%20a.mov");
  ASSERT_EQ(delegate->compressions.size(), 1u);
  const auto controller = *delegate->compressions.begin();
  ASSERT_TRUE(RunUntil([&] { return !controller->run().running; }, 10s));
  EXPECT_EQ(ReadFile(args), "50\nauto\nkeep\n/v/\xff a.mov\n");
}

TEST_F(QuillonDelegateTest, AWindowClosingAfterTheDelegateIsGoneDoesNothing) {
  delegate->handleConversionURL("quillon://compress?target=10&path=/v/a.mov");
  const std::shared_ptr<CompressionController> window = *delegate->compressions.begin();
  delegate.reset();
  closeWindow(window);
  EXPECT_EQ(terminations, 0);
  delegate = std::make_unique<QuillonDelegate>(resources());
}

}  // namespace
}  // namespace quillon
