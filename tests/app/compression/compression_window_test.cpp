// The compression window driven by scripted fake workers.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QPointer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QUrl>

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>

#include "compression_controller.h"
#include "compression_window.h"
#include "fake_worker.h"
#include "worker_event_fixtures.h"

namespace quillon {

// Stands in for the desktop's URL opener.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  // Kept in the order of opening, repeats included, so comparing the whole list also catches a
  // folder opened twice.
  QList<QUrl> urls;
  // Qt calls this by name through the meta-object, so the name has to match the "open" given to
  // setUrlHandler, and Q_INVOKABLE together with the moc include at the end of the file is what
  // makes it findable.
  Q_INVOKABLE void open(const QUrl& url) { urls << url; }
};

namespace {

using nlohmann::json;
using testing::EchoLine;
using testing::Event;
using testing::FakeWorkerBundle;
using testing::Finished;
using testing::Placed;
using testing::Progress;
using testing::State;
using testing::Unplaced;
using testing::WaitUntil;
namespace member = event_member;

// The caller owns the returned controller, which is already started. The bundle's temporary folder
// goes with the bundle, so tests declare the bundle first and it outlives the controller that runs
// its script.
std::unique_ptr<CompressionController> Start(const FakeWorkerBundle& bundle, CompressionOptionsRecord options = {},
                                             std::vector<std::string> paths = {"/v/a.mov"}) {
  auto controller = std::make_unique<CompressionController>(paths, options, bundle.resourcesDir());
  controller->start();
  return controller;
}

// Reads the run afresh at every poll while events are processed. False means that the time limit
// of WaitUntil passed with the worker still running.
bool Ended(const std::unique_ptr<CompressionController>& controller) {
  return WaitUntil([&] { return !controller->run().running; });
}

// The success line comes in two writes, with a pause between them.
std::string FullRun() {
  // The byte counts show that sizes are in decimal megabytes: 2500000 is expected as "2.50 MB" and
  // 1000000 as "1.00 MB".
  const std::string success = Event(WorkerEventType::kSuccess, {{member::kInput, "/v/a b.mov"},
                                                                {member::kOutput, "/v/a b_under-12.5MB.mp4"},
                                                                {member::kName, "a b.mov"},
                                                                {member::kOriginalBytes, 2500000},
                                                                {member::kOutputBytes, 1000000}})
                                  .dump();
  // The name starts with a dash, so a path that looks like an option has to reach both the worker
  // and the results unchanged.
  json skipped = Unplaced(WorkerEventType::kSkipped, "-c.mov", "Already below the size limit. Original kept.");
  skipped.update({{member::kInput, "/v/-c.mov"}, {member::kOriginalBytes, 1}});
  const std::size_t cut = success.size() / 2;
  // printf repeats its format for each argument and ends each with a NUL, so a path with blanks
  // stays one argument in the file. The JSON pieces stand in single quotes for the shell, so no
  // text in them may contain a single quote. An empty line, plain text, an array and a number
  // follow the success line, none of them an event object. The last error has no line feed, and
  // the test expects no trace of it.
  return R"(printf '%s\0' "$@" > "$ARGS_FILE"
)" + EchoLine(State("a b.mov", 0, 2, "Reading video…")) +
         EchoLine(Progress(0, 2, 0.5)) + "printf '%s' '" + success.substr(0, cut) + "'\nsleep 0.2\nprintf '%s\\n' '" +
         success.substr(cut) + "'\n" + R"(echo ''
echo 'not json'
echo '[1,2]'
echo '42'
)" + EchoLine(skipped) +
         EchoLine(Finished(1, 0, 1, 0)) + "printf '%s' '" +
         Unplaced(WorkerEventType::kError, "tail.mov", "never handled").dump() + "'\n";
}

TEST(CompressionWindow, RunsTheWorkerAndShowsItsEventsInOrder) {
  const FakeWorkerBundle bundle(FullRun());
  auto controller = Start(bundle, {12.5, Resolution::P1080, true}, {"/v/a b.mov", "/v/-c.mov"});
  CompressionWindow* window = controller->window();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Vantrel · Video Compression"));
  EXPECT_TRUE(window->windowFlags() & Qt::Tool);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(window->cancelButton()->text(), "Cancel");
  EXPECT_FALSE(window->revealButton()->isVisible());

  // The event counts files from 0 and the title from 1, so State with 0 and 2 shows as "1 of 2".
  // The script's pause inside the success line leaves time to see this state before the results
  // come.
  ASSERT_TRUE(WaitUntil([&] { return controller->run().title == "1 of 2 · a b.mov"; }));
  EXPECT_EQ(controller->run().status, "Reading video…");
  // The success line, split across two reads, is handled once, when its line feed arrives.
  ASSERT_TRUE(Ended(controller));

  std::string arguments;
  for (const std::string_view argument : {std::string_view("12.5"), WordOf(Resolution::P1080), AudioWord(true),
                                          std::string_view("/v/a b.mov"), std::string_view("/v/-c.mov")}) {
    // Each argument ends with a NUL, the last one too, just as the script's printf wrote them. The
    // comparison therefore covers the order, the number and the exact bytes of the arguments.
    arguments.append(argument).push_back('\0');
  }
  EXPECT_EQ(bundle.ReadFile(bundle.argsFile()), arguments);
  const CompressionRun& run = controller->run();
  EXPECT_EQ(run.title, "Compression complete");
  EXPECT_EQ(run.status, "1 compressed · 1 skipped · 0 failed. Originals kept.");
  EXPECT_EQ(window->titleLabel()->text(), QString::fromUtf8("Compression complete"));
  EXPECT_EQ(window->statusLabel()->text(), QString::fromStdString(run.status));
  // An entry is a name line, a detail line and an empty line. Exact equality also proves that the
  // lines which are no events, and the unfinished error at the end, added nothing.
  EXPECT_EQ(window->results()->toPlainText(),
            QString::fromUtf8("a b.mov\n2.50 MB → 1.00 MB\n\n-c.mov\nAlready below the size limit. Original kept.\n\n"));
  // The skipped file made no output, so one path is left to reveal.
  EXPECT_EQ(run.outputs, std::vector<std::string>{"/v/a b_under-12.5MB.mp4"});
  EXPECT_TRUE(window->revealButton()->isVisible());
  EXPECT_EQ(window->progress()->value(), 100);
  EXPECT_EQ(window->progress()->maximum(), 100);
  EXPECT_EQ(window->cancelButton()->text(), "Done");
  EXPECT_TRUE(window->cancelButton()->isEnabled());

  int closes = 0;
  // Set after the run has ended, so the count covers the closing alone and not the end of the run.
  controller->onClose = [&] { ++closes; };
  QTest::mouseClick(window->cancelButton(), Qt::LeftButton);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(closes, 1);
  // The window is closed by now, and a second request must not report the closing again.
  controller->cancelOrClose();
  EXPECT_EQ(closes, 1);
}

TEST(CompressionWindow, MissingWorkerShowsTheLaunchErrorAndEnds) {
  const FakeWorkerBundle bundle;  // no Shrinkmill inside
  auto controller = Start(bundle);
  // There is no wait here: a launch that fails has to end the run within start() itself. The title
  // keeps its first text because no event ever came to change it.
  const CompressionRun& run = controller->run();
  EXPECT_FALSE(run.running);
  EXPECT_EQ(run.title, "Preparing video…");
  // This is the system's own text for ENOENT, passed on to the status as it is.
  EXPECT_EQ(run.status, "No such file or directory");
  EXPECT_EQ(controller->window()->statusLabel()->text(), "No such file or directory");
  EXPECT_EQ(controller->window()->cancelButton()->text(), "Done");
  EXPECT_TRUE(controller->window()->isVisible());
}

TEST(CompressionWindow, WorkerThatEndsWithoutSummaryStopsUnexpectedly) {
  // None of the three scripts sends the Finished event, so all share one status text, and
  // workerEnd() is where they differ. In the second, $$ is the shell's own process id, so the
  // script kills itself after one event.
  const struct {
    std::string body;
    ChildEnd end;
  } cases[] = {
      {"exit 64\n", {ChildEnd::Kind::Exited, 64}},
      {EchoLine(State("a.mov", 0, 1, "Reading video…")) + "kill -KILL $$\n",
       {ChildEnd::Kind::Signalled, SIGKILL}},
      // Its output closed, the worker goes on: the run ends only when it has exited.
      {"exec >&-\nsleep 0.3\nexit 3\n", {ChildEnd::Kind::Exited, 3}},
  };
  for (const auto& [body, end] : cases) {
    const FakeWorkerBundle bundle(body);
    auto controller = Start(bundle);
    ASSERT_TRUE(Ended(controller)) << body;
    // In the last case the output ends about 0.3 seconds before the process does. A run that ended
    // with the output could not know the exit status 3 yet.
    EXPECT_EQ(controller->workerEnd(), end) << body;
    EXPECT_EQ(controller->run().status,
              "Compression stopped unexpectedly. Original files kept. See the compression log for details.");
    EXPECT_EQ(controller->window()->cancelButton()->text(), "Done");
  }
}

// Both wait for SIGTERM itself. The handler ends the background sleep, so the wait returns
// whether the signal comes before the wait or during it; the sleep's length only bounds a
// test that never sends it.
std::string HonoursTerm() {
  // A shell runs a trap only once its foreground command has finished, but a wait is interrupted
  // by the signal, hence the sleep in the background. The trap is set before the State line is
  // printed, so a test that waits for that title cannot signal too early. TERM is appended, so a
  // second signal handled would leave a second line to be counted.
  return "sleep 60 & sleeper=$!\non_term() {\nkill $sleeper; echo TERM >> \"$TERM_FILE\"\n" +
         EchoLine(Unplaced(WorkerEventType::kCancelled, "a.mov", "Cancelled. Original kept.")) +
         EchoLine(Finished(0, 0, 0, 1)) + "exit 130\n}\ntrap on_term TERM\n" +
         EchoLine(State("a.mov", 0, 1, "Reading video…")) + "wait $sleeper\n";
}

// Goes on after the signal.
std::string IgnoresTerm() {
  // The trap records the signal and returns, the wait ends, and the script carries on with one
  // more State. It then exits with 1 and without a Finished event, so the final status has to come
  // from the cancelling itself.
  return "sleep 60 & sleeper=$!\ntrap 'kill $sleeper; echo TERM >> \"$TERM_FILE\"' TERM\n" +
         EchoLine(State("a.mov", 0, 1, "Reading video…")) + "wait $sleeper\n" +
         EchoLine(State("a.mov", 0, 1, "Compressing locally…")) + "exit 1\n";
}

// Sets the process up with SIGTERM ignored and blocked for as long as the object lives. Both
// settings pass to a child through fork and exec, and a shell cannot trap a signal that was
// ignored when it started. The scripts' traps can therefore run only if the launch resets the
// disposition and the mask for the worker.
class TermIgnoredAndBlocked {
 public:
  TermIgnoredAndBlocked() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &ignore, &previous_);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    // This blocks the signal for the calling thread, so the object has to be made and destroyed on
    // the thread that starts the worker.
    pthread_sigmask(SIG_BLOCK, &term, &previousMask_);
  }
  ~TermIgnoredAndBlocked() {
    // The mask goes back first, while SIGTERM is still ignored: a signal left pending is then
    // dropped. In the other order it would meet the previous action, which by default ends the
    // test process.
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    sigaction(SIGTERM, &previous_, nullptr);
  }

 private:
  struct sigaction previous_ {};
  sigset_t previousMask_;
};

TEST(CompressionWindow, CancelSignalsOnceAndKeepsTheWindowUntilDone) {
  // The first worker sends a summary, and title and status come from it. The second sends none, so
  // the title stays at the last file and the status is the general text for a cancelled run.
  struct Case {
    std::string body;
    const char* title;
    const char* status;
  } cases[] = {
      {HonoursTerm(), "Compression cancelled",
       "0 compressed · 0 skipped · 0 failed. Originals kept. Remaining files cancelled."},
      {IgnoresTerm(), "1 of 1 · a.mov", "Cancelled. Original files kept."},
  };
  // A host that ignores and blocks SIGTERM itself must still be able to stop its worker.
  const TermIgnoredAndBlocked hostSignals;
  for (const Case& c : cases) {
    const FakeWorkerBundle bundle(c.body);
    auto controller = Start(bundle);
    // Does not own the controller. It turns null when the object is deleted, which is how the end
    // of the test sees that the deletion took place.
    QPointer<CompressionController> weak = controller.get();
    int closes = 0;
    // As the application delegate does: the closing window lets go of its controller.
    controller->onClose = [&closes, &controller] {
      ++closes;
      // release() gives up ownership first, so the unique_ptr does not delete the controller a
      // second time. The callback runs inside a call on the window, so deletion is put off until
      // that call has returned.
      controller.release()->deleteLater();
    };
    CompressionWindow* window = controller->window();
    ASSERT_TRUE(WaitUntil([&] { return controller->run().title == "1 of 1 · a.mov"; }));

    QTest::mouseClick(window->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(window->statusLabel()->text(), QString::fromUtf8("Cancelling… Completed files will be kept."));
    EXPECT_FALSE(window->cancelButton()->isEnabled());
    // A second request while the first is pending, followed by a third through the window's close.
    // Neither may send another signal.
    controller->cancelOrClose();
    EXPECT_FALSE(window->close());  // the close button cancels instead while running
    EXPECT_TRUE(window->isVisible());

    ASSERT_TRUE(Ended(controller)) << c.body;
    // One line for three requests: the signal was sent once and the worker's trap ran.
    EXPECT_EQ(bundle.ReadFile(bundle.termFile()), "TERM\n") << c.body;
    EXPECT_EQ(controller->run().title, c.title);
    EXPECT_EQ(controller->run().status, c.status);
    EXPECT_EQ(window->cancelButton()->text(), "Done");
    EXPECT_EQ(closes, 0);

    EXPECT_TRUE(window->close());
    EXPECT_EQ(closes, 1);
    // No event loop is running here to carry out deleteLater(), so the deferred deletion is
    // delivered by hand before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(weak.isNull());
  }
}

TEST(CompressionWindow, AControllerThatGoesStopsAndReapsItsRunningWorker) {
  // Runs until it is stopped; the length only bounds a test that never stops it.
  const FakeWorkerBundle bundle("echo $$ > \"$ARGS_FILE\"\nexec sleep 600\n");
  auto controller = Start(bundle);
  // The file exists, still empty, from the moment the shell opens it, so the wait is for content
  // and not for the file.
  ASSERT_TRUE(WaitUntil([&] { return !bundle.ReadFile(bundle.argsFile()).empty(); }));
  const pid_t worker = std::stoi(bundle.ReadFile(bundle.argsFile()));
  controller.reset();
  // Signal 0 sends nothing and checks only that the process exists. A process that has ended but
  // was not waited for still counts as existing, so ESRCH proves the reaping as well as the stop.
  EXPECT_EQ(kill(worker, 0), -1) << "the worker outlived its window";
  EXPECT_EQ(errno, ESRCH);
}

TEST(CompressionWindow, WorkerDiagnosticsAppendToTheCompressionLog) {
  const FakeWorkerBundle bundle(
      "echo \"diagnostic $1\" >&2\n" + EchoLine(Finished(0, 0, 1, 0)));
  // Copied to a string, since the pointer from getenv may not survive the setenv below. HOME has
  // to be set when the test starts.
  const std::string home = getenv("HOME");
  // Both homes lie beside Resources in the bundle's temporary folder, so they are removed with it.
  const std::string freshHome = bundle.resourcesDir().parent_path().string() + "/fresh";
  const std::string blockedHome = bundle.resourcesDir().parent_path().string() + "/blocked";
  std::filesystem::create_directories(freshHome);
  std::filesystem::create_directories(blockedHome);
  // ".local" as a plain file leaves no room for the log folder.
  FILE* blocker = fopen((blockedHome + "/.local").c_str(), "w");
  ASSERT_TRUE(blocker);
  fclose(blocker);

  // The order counts: the first run finds no log folder, the second finds a log to append to, and
  // the third cannot create one but must still finish normally.
  for (const std::string& runHome : {freshHome, freshHome, blockedHome}) {
    setenv("HOME", runHome.c_str(), 1);
    // The worker echoes its first argument, the size. With 50 for the blocked run and 20 for the
    // others, a line that strayed into the fresh log would read "diagnostic 50". HOME is changed
    // around the start alone, so the log's place has to be settled by then.
    auto controller = Start(bundle, {runHome == blockedHome ? 50.0 : 20.0});
    setenv("HOME", home.c_str(), 1);
    ASSERT_TRUE(Ended(controller)) << runHome;
    EXPECT_EQ(controller->run().status, "0 compressed · 1 skipped · 0 failed. Originals kept.") << runHome;
  }
  // Created by the first run, grown by the second, each with the worker's end; the blocked run wrote nowhere.
  std::string log = bundle.ReadFile(freshHome + "/.local/state/quillon/Vantrel Compression.log");
  EXPECT_FALSE(std::filesystem::exists(freshHome + "/Library"));
  // Process ids differ from run to run: each is compared as "N".
  for (size_t at = log.find("(process "); at != std::string::npos; at = log.find("(process ", at + 1)) {
    // "(process " is 9 characters long, so this is the first digit: "(process 4711)" becomes
    // "(process N)". The min below covers a log that ends in digits, where the search returns
    // npos.
    const size_t digits = at + 9;
    const size_t end = std::min(log.find_first_not_of("0123456789", digits), log.size());
    log.replace(digits, end - digits, "N");
  }
  EXPECT_EQ(log, "diagnostic 20\nShrinkmill (process N) exited with status 0\n"
                 "diagnostic 20\nShrinkmill (process N) exited with status 0\n");
}

TEST(CompressionWindow, ShowInFolderOpensTheOutputFolderWithoutAFileManagerService) {
  // The outputs lie in two folders, and the test expects one URL, the folder of the first output.
  const FakeWorkerBundle bundle(
      EchoLine(Placed("a.mov", "/tmp/out dir/a_under-20MB.mp4", 2, 1)) +
      EchoLine(Placed("b.mov", "/tmp/b_under-20MB.mp4", 2, 1)));
  UrlCatcher catcher;
  // The handler applies to the whole process and keeps a pointer to the catcher, so it is taken
  // off again before the catcher goes out of scope.
  QDesktopServices::setUrlHandler("file", &catcher, "open");
  auto controller = Start(bundle);
  ASSERT_TRUE(Ended(controller));
  QPushButton* button = controller->window()->revealButton();
  EXPECT_EQ(button->text(), "Show in Folder");
  // Its frame when the text fits, else just wide enough for the whole text.
  EXPECT_EQ(button->geometry(), QRect(22, 320 - 20 - 30, std::max(148, button->sizeHint().width()), 30));
  QTest::mouseClick(controller->window()->revealButton(), Qt::LeftButton);
  QDesktopServices::unsetUrlHandler("file");
  EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl::fromLocalFile("/tmp/out dir")});
}

}  // namespace
}  // namespace quillon

#include "compression_window_test.moc"
