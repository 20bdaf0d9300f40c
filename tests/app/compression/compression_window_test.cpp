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

namespace quillon {

// Stands in for the desktop's URL opener.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
  Q_INVOKABLE void open(const QUrl& url) { urls << url; }
};

namespace {

using testing::FakeWorkerBundle;
using testing::WaitUntil;

std::unique_ptr<CompressionController> Start(const FakeWorkerBundle& bundle, CompressionOptionsRecord options = {},
                                             std::vector<std::string> paths = {"/v/a.mov"}) {
  auto controller = std::make_unique<CompressionController>(paths, options, bundle.resourcesDir());
  controller->start();
  return controller;
}

bool Ended(const std::unique_ptr<CompressionController>& controller) {
  return WaitUntil([&] { return !controller->run().running; });
}

constexpr const char* kFullRun = R"(printf '%s\0' "$@" > "$ARGS_FILE"
echo '{"type":"state","name":"a b.mov","index":0,"total":2,"detail":"Reading video…"}'
echo '{"type":"progress","index":0,"total":2,"fraction":0.5}'
printf '{"type":"success","input":"/v/a b.mov","output":"/v/a b_under-12.5MB.mp4",'
sleep 0.2
printf '"name":"a b.mov","originalBytes":2500000,"outputBytes":1000000}\n'
echo ''
echo 'not json'
echo '[1,2]'
echo '42'
echo '{"type":"skipped","input":"/v/-c.mov","name":"-c.mov","detail":"Already below the size limit. Original kept.","originalBytes":1}'
echo '{"type":"finished","successes":1,"failures":0,"skips":1,"cancelled":0}'
printf '{"type":"error","name":"tail.mov","detail":"never handled"}'
)";

TEST(CompressionWindow, RunsTheWorkerAndShowsItsEventsInOrder) {
  const FakeWorkerBundle bundle(kFullRun);
  auto controller = Start(bundle, {12.5, "1080", true}, {"/v/a b.mov", "/v/-c.mov"});
  CompressionWindow* window = controller->window();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Vantrel · Video Compression"));
  EXPECT_TRUE(window->windowFlags() & Qt::Tool);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(window->cancelButton()->text(), "Cancel");
  EXPECT_FALSE(window->revealButton()->isVisible());

  ASSERT_TRUE(WaitUntil([&] { return controller->run().title == "1 of 2 · a b.mov"; }));
  EXPECT_EQ(controller->run().status, "Reading video…");
  // The success line, split across two reads, is handled once, when its line feed arrives.
  ASSERT_TRUE(Ended(controller));

  EXPECT_EQ(bundle.ReadFile(bundle.argsFile()),
            std::string("12.5\0" "1080\0" "mute\0" "/v/a b.mov\0" "/v/-c.mov\0", 36));
  const CompressionRun& run = controller->run();
  EXPECT_EQ(run.title, "Compression complete");
  EXPECT_EQ(run.status, "1 compressed · 1 skipped · 0 failed. Originals kept.");
  EXPECT_EQ(window->titleLabel()->text(), QString::fromUtf8("Compression complete"));
  EXPECT_EQ(window->statusLabel()->text(), QString::fromStdString(run.status));
  EXPECT_EQ(window->results()->toPlainText(),
            QString::fromUtf8("a b.mov\n2.50 MB → 1.00 MB\n\n-c.mov\nAlready below the size limit. Original kept.\n\n"));
  EXPECT_EQ(run.outputs, std::vector<std::string>{"/v/a b_under-12.5MB.mp4"});
  EXPECT_TRUE(window->revealButton()->isVisible());
  EXPECT_EQ(window->progress()->value(), 100);
  EXPECT_EQ(window->progress()->maximum(), 100);
  EXPECT_EQ(window->cancelButton()->text(), "Done");
  EXPECT_TRUE(window->cancelButton()->isEnabled());

  int closes = 0;
  controller->onClose = [&] { ++closes; };
  QTest::mouseClick(window->cancelButton(), Qt::LeftButton);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(closes, 1);
  controller->cancelOrClose();
  EXPECT_EQ(closes, 1);
}

TEST(CompressionWindow, MissingWorkerShowsTheLaunchErrorAndEnds) {
  const FakeWorkerBundle bundle;  // no Shrinkmill inside
  auto controller = Start(bundle);
  const CompressionRun& run = controller->run();
  EXPECT_FALSE(run.running);
  EXPECT_EQ(run.title, "Preparing video…");
  EXPECT_EQ(run.status, "No such file or directory");
  EXPECT_EQ(controller->window()->statusLabel()->text(), "No such file or directory");
  EXPECT_EQ(controller->window()->cancelButton()->text(), "Done");
  EXPECT_TRUE(controller->window()->isVisible());
}

TEST(CompressionWindow, WorkerThatEndsWithoutSummaryStopsUnexpectedly) {
  const struct {
    const char* body;
    ChildEnd end;
  } cases[] = {
      {"exit 64\n", {ChildEnd::Kind::Exited, 64}},
      {"echo '{\"type\":\"state\",\"name\":\"a.mov\",\"index\":0,\"total\":1,\"detail\":\"Reading video…\"}'\n"
       "kill -KILL $$\n",
       {ChildEnd::Kind::Signalled, SIGKILL}},
      // Its output closed, the worker goes on: the run ends only when it has exited.
      {"exec >&-\nsleep 0.3\nexit 3\n", {ChildEnd::Kind::Exited, 3}},
  };
  for (const auto& [body, end] : cases) {
    const FakeWorkerBundle bundle(body);
    auto controller = Start(bundle);
    ASSERT_TRUE(Ended(controller)) << body;
    EXPECT_EQ(controller->workerEnd(), end) << body;
    EXPECT_EQ(controller->run().status,
              "Compression stopped unexpectedly. Original files kept. See the compression log for details.");
    EXPECT_EQ(controller->window()->cancelButton()->text(), "Done");
  }
}

// Both wait for SIGTERM itself. The trap ends the background sleep, so the wait returns
// whether the signal comes before the wait or during it; the sleep's length only bounds a
// test that never sends it.
constexpr const char* kHonoursTerm = R"(sleep 60 & sleeper=$!
trap 'kill $sleeper; echo TERM >> "$TERM_FILE"
echo "{\"type\":\"cancelled\",\"name\":\"a.mov\",\"detail\":\"Cancelled. Original kept.\"}"
echo "{\"type\":\"finished\",\"successes\":0,\"failures\":0,\"skips\":0,\"cancelled\":1}"
exit 130' TERM
echo '{"type":"state","name":"a.mov","index":0,"total":1,"detail":"Reading video…"}'
wait $sleeper
)";

// Goes on after the signal.
constexpr const char* kIgnoresTerm = R"(sleep 60 & sleeper=$!
trap 'kill $sleeper; echo TERM >> "$TERM_FILE"' TERM
echo '{"type":"state","name":"a.mov","index":0,"total":1,"detail":"Reading video…"}'
wait $sleeper
echo '{"type":"state","name":"a.mov","index":0,"total":1,"detail":"Compressing locally…"}'
exit 1
)";

class TermIgnoredAndBlocked {
 public:
  TermIgnoredAndBlocked() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &ignore, &previous_);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, &previousMask_);
  }
  ~TermIgnoredAndBlocked() {
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    sigaction(SIGTERM, &previous_, nullptr);
  }

 private:
  struct sigaction previous_ {};
  sigset_t previousMask_;
};

TEST(CompressionWindow, CancelSignalsOnceAndKeepsTheWindowUntilDone) {
  struct Case {
    const char* body;
    const char* title;
    const char* status;
  } cases[] = {
      {kHonoursTerm, "Compression cancelled",
       "0 compressed · 0 skipped · 0 failed. Originals kept. Remaining files cancelled."},
      {kIgnoresTerm, "1 of 1 · a.mov", "Cancelled. Original files kept."},
  };
  // A host that ignores and blocks SIGTERM itself must still be able to stop its worker.
  const TermIgnoredAndBlocked hostSignals;
  for (const Case& c : cases) {
    const FakeWorkerBundle bundle(c.body);
    auto controller = Start(bundle);
    QPointer<CompressionController> weak = controller.get();
    int closes = 0;
    // As the application delegate does: the closing window lets go of its controller.
    controller->onClose = [&closes, &controller] {
      ++closes;
      controller.release()->deleteLater();
    };
    CompressionWindow* window = controller->window();
    ASSERT_TRUE(WaitUntil([&] { return controller->run().title == "1 of 1 · a.mov"; }));

    QTest::mouseClick(window->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(window->statusLabel()->text(), QString::fromUtf8("Cancelling… Completed files will be kept."));
    EXPECT_FALSE(window->cancelButton()->isEnabled());
    controller->cancelOrClose();
    EXPECT_FALSE(window->close());  // the close button cancels instead while running
    EXPECT_TRUE(window->isVisible());

    ASSERT_TRUE(Ended(controller)) << c.body;
    EXPECT_EQ(bundle.ReadFile(bundle.termFile()), "TERM\n") << c.body;
    EXPECT_EQ(controller->run().title, c.title);
    EXPECT_EQ(controller->run().status, c.status);
    EXPECT_EQ(window->cancelButton()->text(), "Done");
    EXPECT_EQ(closes, 0);

    EXPECT_TRUE(window->close());
    EXPECT_EQ(closes, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(weak.isNull());
  }
}

TEST(CompressionWindow, AControllerThatGoesStopsAndReapsItsRunningWorker) {
  // Runs until it is stopped; the length only bounds a test that never stops it.
  const FakeWorkerBundle bundle("echo $$ > \"$ARGS_FILE\"\nexec sleep 600\n");
  auto controller = Start(bundle);
  ASSERT_TRUE(WaitUntil([&] { return !bundle.ReadFile(bundle.argsFile()).empty(); }));
  const pid_t worker = std::stoi(bundle.ReadFile(bundle.argsFile()));
  controller.reset();
  EXPECT_EQ(kill(worker, 0), -1) << "the worker outlived its window";
  EXPECT_EQ(errno, ESRCH);
}

TEST(CompressionWindow, WorkerDiagnosticsAppendToTheCompressionLog) {
  const FakeWorkerBundle bundle(
      "echo \"diagnostic $1\" >&2\n"
      "echo '{\"type\":\"finished\",\"successes\":0,\"failures\":0,\"skips\":1,\"cancelled\":0}'\n");
  const std::string home = getenv("HOME");
  const std::string freshHome = bundle.resourcesDir().parent_path().string() + "/fresh";
  const std::string blockedHome = bundle.resourcesDir().parent_path().string() + "/blocked";
  std::filesystem::create_directories(freshHome);
  std::filesystem::create_directories(blockedHome);
  // ".local" as a plain file leaves no room for the log folder.
  FILE* blocker = fopen((blockedHome + "/.local").c_str(), "w");
  ASSERT_TRUE(blocker);
  fclose(blocker);

  for (const std::string& runHome : {freshHome, freshHome, blockedHome}) {
    setenv("HOME", runHome.c_str(), 1);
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
    const size_t digits = at + 9;
    const size_t end = std::min(log.find_first_not_of("0123456789", digits), log.size());
    log.replace(digits, end - digits, "N");
  }
  EXPECT_EQ(log, "diagnostic 20\nShrinkmill (process N) exited with status 0\n"
                 "diagnostic 20\nShrinkmill (process N) exited with status 0\n");
}

TEST(CompressionWindow, ShowInFolderOpensTheOutputFolderWithoutAFileManagerService) {
  const FakeWorkerBundle bundle(
      "echo '{\"type\":\"success\",\"output\":\"/tmp/out dir/a_under-20MB.mp4\",\"name\":\"a.mov\","
      "\"originalBytes\":2,\"outputBytes\":1}'\n"
      "echo '{\"type\":\"success\",\"output\":\"/tmp/b_under-20MB.mp4\",\"name\":\"b.mov\","
      "\"originalBytes\":2,\"outputBytes\":1}'\n");
  UrlCatcher catcher;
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
