#include "quillon_delegate.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>
#include <signal.h>

#include "action_url_fixtures.h"
#include "test_support.h"

namespace quillon {

void PrintTo(const DesktopNotice& notice, std::ostream* out) { *out << '{' << notice.summary << " | " << notice.body << '}'; }

namespace {

using testing::ActionURLText;

std::string URL(std::string_view pattern) { return ActionURLText(pattern); }

// Prints its arguments to the log; "wait=GATE", "exit=N" and "kill" steer how it ends,
// "log" prints the log the host names to it, "env" its whole environment.
constexpr const char* kFakeConvertScript = R"(#!/bin/sh
printf 'argc=%s\n' "$#"
for a in "$@"; do printf '[%s]\n' "$a"; done
code=0
for a in "$@"; do
  case $a in
    log) printf 'log=%s\n' "${QUILLON_LOG-unset}" ;;
    env) env ;;
    wait=*) flock -s "${a#wait=}" true ;;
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
    delegate->notify = [this](const DesktopNotice& notice) { notices.push_back(notice); };
  }

  void TearDown() override {
    for (CompressionController* controller : delegate->compressions) opened.emplace_back(controller);
    delegate.reset();
    // Closed windows go later, open ones with the delegate.
    EXPECT_TRUE(RunUntil([&] { return std::ranges::all_of(opened, [](auto& c) { return c.isNull(); }); }, 10s));
  }

  std::filesystem::path resources() const { return bundle.path() / "Contents" / "Resources"; }

  // Closes a window the way the window does: its callback runs once.
  void closeWindow(CompressionController* controller) {
    opened.emplace_back(controller);
    auto onClose = std::exchange(controller->onClose, nullptr);
    ASSERT_TRUE(onClose);
    onClose();
  }

  IsolatedHome home;
  TempDir bundle;
  std::unique_ptr<QuillonDelegate> delegate;
  int terminations = 0;
  std::vector<DesktopNotice> notices;
  std::vector<QPointer<CompressionController>> opened;
};

TEST_F(QuillonDelegateTest, ConversionRunsTheScriptOnceWithEachPathUnchangedAndAppendsToTheLog) {
  // "\xff" is not UTF-8: file names are bytes, and reach the script as they are.
  const std::vector<std::string> paths{"/music/a b.wav", "it's \"quoted\".mp3", "-dash.flac", "line\nfeed.ogg",
                                       "/music/\xff.wav"};
  ASSERT_FALSE(std::filesystem::exists(home.conversionLog().parent_path()));

  delegate->startConversionPaths(paths, AudioFormat::kMP3);
  EXPECT_EQ(delegate->tasks.size(), 1u);
  ASSERT_TRUE(RunUntil([&] { return terminations == 1; }, 60s));
  EXPECT_TRUE(delegate->tasks.empty());
  const std::string first =
      "argc=6\n[" + std::string(WordOf(AudioFormat::kMP3)) + "]\n[/music/a b.wav]\n[it's \"quoted\".mp3]\n[-dash.flac]\n[line\nfeed.ogg]\n[/music/\xff.wav]\n";
  EXPECT_EQ(ReadFile(home.conversionLog()), first);

  // From an action URL, a percent-encoded byte that is not UTF-8 arrives as that byte.
  delegate->handleConversionURL(URL("quillon://{convert}?{format}={WAV}&{path}=/x%FF.wav"));
  ASSERT_TRUE(RunUntil([&] { return terminations == 2; }, 60s));
  EXPECT_EQ(ReadFile(home.conversionLog()), first + "argc=2\n[" + std::string(WordOf(AudioFormat::kWAV)) + "]\n[/x\xff.wav]\n");
}

// The log goes where XDG_STATE_HOME says when it is absolute, else to the home folder's
// default; the folders it makes are private, "~/Library" is never made, and the script
// learns where its output goes.
TEST_F(QuillonDelegateTest, TheConversionLogFollowsTheStateFolderAndTheScriptIsToldWhere) {
  const std::filesystem::path elsewhere = bundle.path() / "state home";
  const struct {
    const char* stateHome;
    std::filesystem::path log;
  } cases[] = {
      {nullptr, home.conversionLog()},
      {"state", home.conversionLog()},
      {elsewhere.c_str(), elsewhere / "quillon" / "Quillon.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stateHome ? c.stateHome : "(unset)");
    std::filesystem::remove_all(home.home() / ".local");
    if (c.stateHome) setenv("XDG_STATE_HOME", c.stateHome, 1);
    terminations = 0;
    delegate->startConversionPaths({"log"}, AudioFormat::kMP3);
    ASSERT_TRUE(RunUntil([&] { return terminations == 1; }, 60s));
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(ReadFile(c.log), "argc=2\n[" + std::string(WordOf(AudioFormat::kMP3)) + "]\n[log]\nlog=" + c.log.string() + "\n");
    for (auto folder = c.log.parent_path(); folder != home.home() && folder != bundle.path();) {
      EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all) << folder;
      folder = folder.parent_path();
    }
  }
  EXPECT_FALSE(std::filesystem::exists(home.home() / "Library"));
}

// Every end lets the application go. The script tells the user itself once its run is through
// (0, 1); any other end is told and logged by the host, as the user would otherwise see nothing.
TEST_F(QuillonDelegateTest, EveryEndOfTheScriptEndsItsTaskAndAnEndWithoutItsWordIsTold) {
  const std::string log = "~/.local/state/quillon/Quillon.log";
  const DesktopNotice nothing{"Audio conversion could not start", "No file was converted. See " + log + " for details."};
  const DesktopNotice stopped{
      "Audio conversion stopped",
      "It stopped before it was done; some files may not have been converted. See " + log + " for details."};
  const struct {
    const char* ending;
    std::optional<DesktopNotice> told;
    const char* logged;
  } cases[] = {
      {"exit=0", std::nullopt, nullptr},
      {"exit=1", std::nullopt, nullptr},
      {"exit=64", nothing, "exited with status 64"},
      {"exit=69", nothing, "exited with status 69"},
      {"exit=127", nothing, "exited with status 127"},
      {"exit=3", stopped, "exited with status 3"},
      {"exit=130", stopped, "exited with status 130"},
      {"kill", stopped, "killed by signal 9 (Killed)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ending);
    terminations = 0;
    notices.clear();
    std::filesystem::remove(home.conversionLog());
    delegate->startConversionPaths({c.ending}, AudioFormat::kM4A);
    EXPECT_TRUE(RunUntil([&] { return terminations == 1; }, 60s));
    EXPECT_TRUE(delegate->tasks.empty());
    EXPECT_EQ(notices, c.told ? std::vector<DesktopNotice>{*c.told} : std::vector<DesktopNotice>{});
    const std::string script = "argc=2\n[" + std::string(WordOf(AudioFormat::kM4A)) + "]\n[" + c.ending + "]\n";
    const std::string written = ReadFile(home.conversionLog());
    if (!c.logged) {
      EXPECT_EQ(written, script);
      continue;
    }
    const std::string line = "converting 1 file(s) to " + std::string(WordOf(AudioFormat::kM4A)) + ": " +
                             (resources() / "convert_media.sh").string() + " " + c.logged + "\n";
    EXPECT_TRUE(written.starts_with(script + "Quillon: ") && written.ends_with(line)) << written;
  }
}

TEST_F(QuillonDelegateTest, ConversionsRunTogetherAndTheLaterEndQuits) {
  testing::Gate first(bundle.path() / "first"), second(bundle.path() / "second");
  delegate->startConversionPaths({"wait=" + first.path().string()}, AudioFormat::kMP3);
  delegate->startConversionPaths({"wait=" + second.path().string()}, AudioFormat::kWAV);
  EXPECT_EQ(delegate->tasks.size(), 2u);
  second.open();
  ASSERT_TRUE(RunUntil([&] { return delegate->tasks.size() == 1; }, 30s));
  EXPECT_EQ(terminations, 0);
  first.open();
  ASSERT_TRUE(RunUntil([&] { return terminations == 1; }, 30s));
  const std::string log = ReadFile(home.conversionLog());
  EXPECT_NE(log.find("[wait=" + first.path().string() + "]"), std::string::npos);
  EXPECT_NE(log.find("[wait=" + second.path().string() + "]"), std::string::npos);
}

// A conversion that cannot start is the one the user would otherwise wait for in vain: they
// are told, the log says why, and the request leaves nothing running.
TEST_F(QuillonDelegateTest, AScriptThatCannotStartIsToldAndLoggedAndStartsNothing) {
  const auto script = resources() / "convert_media.sh";
  const DesktopNotice told{"Audio conversion could not start",
                           "No file was converted. See ~/.local/state/quillon/Quillon.log for details."};
  const struct {
    const char* name;
    std::function<void()> spoil;
    const char* reason;
  } cases[] = {
      {"not executable", [&] { std::filesystem::permissions(script, std::filesystem::perms::owner_read); },
       "Permission denied"},
      {"missing", [&] { std::filesystem::remove(script); }, "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    notices.clear();
    std::filesystem::remove(home.conversionLog());
    c.spoil();
    delegate->handleConversionURL(URL("quillon://{convert}?{format}={mp3}&{path}=/a.wav&{path}=/b.wav"));
    EXPECT_TRUE(delegate->tasks.empty());
    EXPECT_EQ(notices, std::vector<DesktopNotice>{told});
    const std::string log = std::filesystem::exists(home.conversionLog()) ? ReadFile(home.conversionLog()) : "";
    const std::string line = "converting 2 file(s) to " + std::string(WordOf(AudioFormat::kMP3)) +
                             ": could not start " + script.string() + ": " + c.reason + "\n";
    EXPECT_TRUE(log.starts_with("Quillon: ") && log.ends_with(line)) << log;
  }
  RunUntilTimersDue(0ms);
  EXPECT_EQ(terminations, 0);
}

// A URL that carries no request is dropped with a line in the log that says why; a long one
// is cut short there.
TEST_F(QuillonDelegateTest, ADroppedURLIsLoggedWithItsReason) {
  const std::string longPath = "/" + std::string(300, 'a') + ".wav";
  const struct {
    std::string url;
    std::string logged;
  } cases[] = {
      {URL("quillon://{convert}?{format}=flac&{path}=/a.wav"),
       "dropped the action URL \"" + URL("quillon://{convert}?{format}=flac&{path}=/a.wav") + "\": " +
           URL("unknown {format} \"flac\"")},
      {URL("quillon://{compress}?{target}={20}&{path}=") + longPath,
       "dropped the action URL \"" + (URL("quillon://{compress}?{target}={20}&{path}=") + longPath).substr(0, 200) +
           "... (" + std::to_string(URL("quillon://{compress}?{target}={20}&{path}=").size() + longPath.size()) +
           " bytes)\": no absolute path of a video"},
      {"quillon://re\nsize?x", "dropped the action URL \"quillon://re size?x\": unknown operation \"re size\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::filesystem::remove(home.conversionLog());
    delegate->handleConversionURL(c.url);
    const std::string log = ReadFile(home.conversionLog());
    EXPECT_TRUE(log.starts_with("Quillon: ") && log.ends_with(" " + c.logged + "\n")) << log;
    EXPECT_EQ(std::ranges::count(log, '\n'), 1) << log;
  }
  EXPECT_TRUE(delegate->tasks.empty());
  EXPECT_TRUE(delegate->compressions.empty());
  EXPECT_TRUE(notices.empty());
}

// The launch's token is for the host's own windows: neither the conversion script nor the
// worker (nor the tools they start) may take it with them.
TEST_F(QuillonDelegateTest, NoChildOfTheHostInheritsALaunchToken) {
  const auto workerSaw = bundle.path() / "worker environment";
  WriteFile(resources() / "Shrinkmill", "#!/bin/sh\nenv > '" + workerSaw.string() + "'\n", true);
  setenv("DESKTOP_STARTUP_ID", "files-1_TIME2", 1);
  setenv("XDG_ACTIVATION_TOKEN", "wl-1", 1);
  delegate->handleConversionURL(URL("quillon://{convert}?{format}={mp3}&{path}=env"));
  delegate->handleConversionURL(URL("quillon://{compress}?{target}={20}&{path}=/v/a.mov"));
  unsetenv("DESKTOP_STARTUP_ID");
  unsetenv("XDG_ACTIVATION_TOKEN");
  ASSERT_EQ(delegate->compressions.size(), 1u);
  const auto controller = *delegate->compressions.begin();
  ASSERT_TRUE(RunUntil([&] { return delegate->tasks.empty() && !controller->run().running; }, 60s));
  for (const auto& [child, environment] :
       {std::pair{"script", ReadFile(home.conversionLog())}, std::pair{"worker", ReadFile(workerSaw)}}) {
    EXPECT_NE(("\n" + environment).find("\nHOME="), std::string::npos) << child << " printed no environment";
    EXPECT_EQ(environment.find("DESKTOP_STARTUP_ID="), std::string::npos) << child;
    EXPECT_EQ(environment.find("XDG_ACTIVATION_TOKEN="), std::string::npos) << child;
  }
}

TEST_F(QuillonDelegateTest, LaunchCheckQuitsOnlyAStartWithoutWork) {
  delegate->applicationDidFinishLaunching();
  delegate->openURLs({URL("quillon://{compress}?{target}={Quick}&{path}=/a.mov"),
                      URL("quillon://{convert}?{format}={mp3}")});
  EXPECT_EQ(terminations, 0) << "an ignored URL makes no idle check";
  EXPECT_TRUE(RunUntil([&] { return terminations == 1; }, 5s));

  // A conversion outlasting the check keeps the application open until it ends.
  terminations = 0;
  testing::Gate gate(bundle.path() / "gate");
  delegate->applicationDidFinishLaunching();
  delegate->openURLs({ActionURLText("quillon://{convert}?{format}={mp3}&{path}=wait%3D") + gate.path().string()});
  RunUntilTimersDue(delegate->launchCheckDelay);
  EXPECT_EQ(terminations, 0);
  gate.open();
  EXPECT_TRUE(RunUntil([&] { return terminations == 1; }, 30s));
}

TEST_F(QuillonDelegateTest, OptionsDialogHoldsTheApplicationOpenAndItsCancelQuits) {
  int asked = 0;
  delegate->askForOptions = [&](ActivationToken&) -> std::optional<CompressionOptionsRecord> {
    ++asked;
    EXPECT_EQ(delegate->pendingDialogs, 1);
    // The dialog stays open past the launch-time check.
    RunUntilTimersDue(delegate->launchCheckDelay);
    EXPECT_EQ(terminations, 0);
    return std::nullopt;
  };
  delegate->applicationDidFinishLaunching();
  delegate->handleConversionURL(URL("QUILLON://{Compress}?{target}={custom}&{path}=/v/clip.MOV"));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(delegate->pendingDialogs, 0);
  EXPECT_TRUE(delegate->compressions.empty());
  EXPECT_EQ(terminations, 1);
}

TEST_F(QuillonDelegateTest, URLsAreHandledInOrderAndTheLastPieceOfWorkQuits) {
  delegate->askForOptions = [&](ActivationToken&) -> std::optional<CompressionOptionsRecord> {
    EXPECT_TRUE(delegate->tasks.empty()) << "the convert URL comes after the dialog's";
    return CompressionOptionsRecord{7.5, Resolution::P720, true};
  };
  delegate->openURLs({URL("quillon://{compress}?{target}={custom}&{path}=/v/a.mp4"),
                      URL("quillon://{convert}?{format}={wav}&{path}=/a.wav")});
  EXPECT_EQ(delegate->compressions.size(), 1u);
  EXPECT_EQ(delegate->tasks.size(), 1u);
  ASSERT_TRUE(RunUntil([&] { return delegate->tasks.empty(); }, 60s));
  EXPECT_EQ(terminations, 0) << "the window is still open";
  closeWindow(*delegate->compressions.begin());
  EXPECT_TRUE(delegate->compressions.empty());
  EXPECT_EQ(terminations, 1);
}

TEST_F(QuillonDelegateTest, AStartsTokenGoesOnlyToAnOptionsDialogOfItsOwnRequest) {
  // A dialog that spends the token it is given, as the real one does.
  std::vector<ActivationToken> given;
  delegate->askForOptions = [&](ActivationToken& activation) -> std::optional<CompressionOptionsRecord> {
    given.push_back(std::exchange(activation, {}));
    return std::nullopt;
  };
  const ActivationToken click{"files-1_TIME42", "wl-1"};

  // Preset choices leave it unspent, for the launch to end.
  ActivationToken presets = click;
  delegate->openURLs({URL("quillon://{compress}?{target}={20}&{path}=/v/a.mov"),
                      URL("quillon://{convert}?{format}={mp3}&{path}=/a.wav")},
                     presets);
  EXPECT_EQ(presets, click);
  EXPECT_TRUE(given.empty());

  // The first dialog of the request spends it; a second one asks without.
  ActivationToken dialogs = click;
  delegate->openURLs({URL("quillon://{compress}?{target}={20}&{path}=/v/b.mov"),
                      URL("quillon://{compress}?{target}={custom}&{path}=/v/c.mov"),
                      URL("quillon://{compress}?{target}={custom}&{path}=/v/d.mov")},
                     dialogs);
  EXPECT_EQ(given, (std::vector<ActivationToken>{click, {}}));
  EXPECT_EQ(dialogs, ActivationToken{});

  // A request that brought none does not use another's.
  given.clear();
  delegate->openURLs({URL("quillon://{compress}?{target}={custom}&{path}=/v/e.mov")});
  EXPECT_EQ(given, std::vector<ActivationToken>{ActivationToken{}});
}

// The real quit: the event loop ends only once every request of the hand-over has ended.
TEST_F(QuillonDelegateTest, AQuitDecidedMidHandOverLeavesNoLaterRequestBehind) {
  QuillonDelegate host(resources());
  host.askForOptions = [](ActivationToken&) { return std::optional<CompressionOptionsRecord>(); };
  QTimer::singleShot(0, &host, [&host] {
    host.openURLs({URL("quillon://{compress}?{target}={custom}&{path}=/v/cancelled.mov"),
                   URL("quillon://{convert}?{format}={mp3}&{path}=/a/later.wav"),
                   URL("quillon://{compress}?{target}={20}&{path}=/v/later.mov")});
  });
  // Closes each window once its run has ended, as the user would.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, &host, [&host] {
    const std::vector<CompressionController*> open(host.compressions.begin(), host.compressions.end());
    for (CompressionController* controller : open) {
      if (!controller->run().running) controller->cancelOrClose();
    }
  });
  closer.start(10);
  // Only a guard against a loop that never ends.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
  guard.start(2min);

  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_TRUE(host.tasks.empty()) << "the conversion was still running at the quit";
  EXPECT_TRUE(host.compressions.empty()) << "a window was still open at the quit";
  EXPECT_NE(ReadFile(home.conversionLog()).find("[/a/later.wav]"), std::string::npos);
}

TEST_F(QuillonDelegateTest, EachCompressRequestGetsItsWindowAndTheLastCloseQuits) {
  delegate->openURLs({URL("quillon://{compress}?{target}={20}&{path}=/v/a.mov")});
  // A window whose worker cannot be launched stays registered until it is closed.
  std::filesystem::remove(resources() / "Shrinkmill");
  delegate->openURLs({URL("quillon://{compress}?{target}={quick}&{path}=/v/b.mkv")});
  ASSERT_EQ(delegate->compressions.size(), 2u);
  const std::vector<CompressionController*> windows(delegate->compressions.begin(), delegate->compressions.end());
  ASSERT_TRUE(RunUntil([&] { return !windows[0]->run().running && !windows[1]->run().running; }, 30s));
  EXPECT_EQ(terminations, 0);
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
  delegate->handleConversionURL(URL("quillon://{compress}?{target}={50}&{path}=/v/%FF%20a.mov"));
  ASSERT_EQ(delegate->compressions.size(), 1u);
  const auto controller = *delegate->compressions.begin();
  ASSERT_TRUE(RunUntil([&] { return !controller->run().running; }, 60s));
  EXPECT_EQ(ReadFile(args), "50\n" + std::string(WordOf(Resolution::Auto)) + "\n" +
                                std::string(kKeepAudioWord) + "\n/v/\xff a.mov\n");
}

TEST_F(QuillonDelegateTest, OpenWindowsAndTheirWorkersEndWithTheDelegate) {
  const auto pidFile = bundle.path() / "pid";
  // Runs until it is stopped; the length only bounds a test that never stops it.
  WriteFile(resources() / "Shrinkmill", "#!/bin/sh\necho $$ > '" + pidFile.string() + "'\nexec sleep 600\n", true);
  delegate->handleConversionURL(URL("quillon://{compress}?{target}={10}&{path}=/v/a.mov"));
  const QPointer<CompressionController> window = *delegate->compressions.begin();
  ASSERT_TRUE(RunUntil([&] { return !ReadFile(pidFile).empty(); }, 10s));
  const pid_t worker = std::stoi(ReadFile(pidFile));
  delegate.reset();
  EXPECT_TRUE(window.isNull());
  EXPECT_EQ(kill(worker, 0), -1) << "the worker outlived the application";
  EXPECT_EQ(terminations, 0);
  delegate = std::make_unique<QuillonDelegate>(resources());
}

}  // namespace
}  // namespace quillon
