// Figures for the compression window: how it keeps up with a worker that floods it
// with progress events, how long a window takes to appear, and the memory it costs.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QThread>
#include <QUrl>
#include <QWindow>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "action_url.h"
#include "action_vocabulary.h"
#include "compression_controller.h"
#include "compression_window.h"

namespace {

using quillon::CompressionController;

// On Linux ru_maxrss is in KiB and is the highest value so far, so it never falls. The figure for
// one window must therefore be taken before the floods run in this same process.
long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The worker is reached through a link under the name Shrinkmill. A relative worker path would be
// resolved from the Resources folder, and a second call for the same directory throws because the
// link exists.
std::filesystem::path MakeBundle(const QTemporaryDir& dir, const char* worker) {
  const std::filesystem::path resources = std::filesystem::path(dir.path().toStdString()) / "Quillon.app/Contents/Resources";
  std::filesystem::create_directories(resources);
  std::filesystem::create_symlink(worker, resources / "Shrinkmill");
  return resources;
}

struct FloodFigures {
  double totalMs;
  // The longest time between two ticks of a 10 ms timer, so about 10 is the best to expect;
  // anything well above it is time the main thread was kept from its event loop.
  double longestGapMs;
  double barValue;
};

// Runs one controller to its end inside a local event loop. A precise timer on the same thread
// shows how long that loop was held up, while a second one looks every millisecond whether the run
// is over, so the total is no finer than that.
FloodFigures Flood(const std::filesystem::path& resources) {
  auto controller = std::make_unique<CompressionController>(std::vector<std::string>{"/tmp/flood.mov"},
                                                            quillon::CompressionOptionsRecord{20}, resources);
  QElapsedTimer clock;
  qint64 lastTick = 0;
  qint64 longestGap = 0;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(10);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    // Ticks at 10, 20 and 95 ms give a longest gap of 75. The first gap is counted from the
    // clock's start and so includes controller->start().
    longestGap = std::max(longestGap, now - lastTick);
    lastTick = now;
  });
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!controller->run().running) loop.quit();
  });
  clock.start();
  ticker.start();
  poll.start();
  controller->start();
  loop.exec();
  const double totalMs = clock.nsecsElapsed() / 1e6;
  // A stall that lasts until the run ends has no tick after it; without this it would be missed.
  const qint64 finalGap = clock.nsecsElapsed() - lastTick;
  longestGap = std::max(longestGap, finalGap);
  FloodFigures figures{totalMs, longestGap / 1e6, controller->run().barValue};
  controller->window()->hide();
  controller.reset();
  // No event loop is running here to carry out deleteLater calls, so they are carried out now
  // rather than left over into the next round.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return figures;
}

// Gives an empty string for a file that is missing or still empty, which MeasureHost takes as not
// written yet.
std::string ReadText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toStdString() : std::string();
}

// The real host in a copied bundle whose worker notes when it was started (right after
// the window is shown) and the host's peak RSS half a second later.
void MeasureHost(const char* host) {
  if (!QFile::exists(host)) {
    std::printf("host: %s not built; skipped\n", host);
    return;
  }
  std::vector<double> startMs;
  std::vector<long> rssKiB;
  // Each round has its own bundle, home and runtime directory, so no lock or socket of an earlier
  // round can turn this start into a hand-over.
  for (int round = 0; round < 5; ++round) {
    QTemporaryDir dir;
    const QString bundle = dir.path() + "/Quillon.app/Contents";
    QDir().mkpath(bundle + "/MacOS");
    QDir().mkpath(bundle + "/Resources");
    QFile::copy(host, bundle + "/MacOS/Quillon");
    const QString worker = bundle + "/Resources/Shrinkmill";
    {
      // The inner block closes the stream, so the script is complete and no longer open for
      // writing when the host starts it.
      std::ofstream script(worker.toStdString());
      // The shell's parent is taken to be the host, so VmHWM from its status file is the host's
      // peak in kB; tr leaves only the digits. The start time is in nanoseconds since the epoch,
      // to match the clock read below.
      script << "#!/bin/sh\ndate +%s%N > '" << dir.path().toStdString() << "/launched'\nsleep 0.5\n"
             << "grep VmHWM /proc/$PPID/status | tr -dc 0-9 > '" << dir.path().toStdString() << "/rss'\n"
             << "echo '{\"type\":\"finished\",\"successes\":0,\"failures\":0,\"skips\":1,\"cancelled\":0}'\n";
    }
    QFile::setPermissions(worker, QFile::permissions(worker) | QFileDevice::ExeOwner);
    // Only creates an empty file, so that the path in the URL exists; this worker never reads it.
    QFile(dir.path() + "/clip.mov").open(QIODevice::WriteOnly);
    QDir().mkpath(dir.path() + "/runtime");
    QFile::setPermissions(dir.path() + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", dir.path());
    environment.remove("XDG_STATE_HOME");
    environment.insert("XDG_RUNTIME_DIR", dir.path() + "/runtime");
    environment.insert("XDG_CONFIG_HOME", dir.path() + "/config");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString url = QString::fromStdString(quillon::WriteActionURL(
        quillon::WordOf(quillon::Operation::kCompress),
        {{std::string(quillon::kTargetItem), std::string(quillon::WordOf(quillon::CompressTarget::k20))},
         {std::string(quillon::kPathItem), (dir.path() + "/clip.mov").toStdString()}}));
    // The wall clock, not a steady one, because the script's `date` has to be comparable with it.
    const qint64 startedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch()).count();
    process.start(bundle + "/MacOS/Quillon", {url});
    process.closeWriteChannel();
    // The script writes `rss` after `launched`, so text in `rss` means both are there. The wait
    // ends after 10 seconds if the worker never gets that far.
    QElapsedTimer wait;
    wait.start();
    while (ReadText(dir.path() + "/rss").empty() && wait.elapsed() < 10000) QThread::msleep(20);
    const std::string launched = ReadText(dir.path() + "/launched");
    process.terminate();
    // The host is asked to end and killed after 3 seconds, so that it does not run on into the
    // next round.
    if (!process.waitForFinished(3000)) {
      process.kill();
      process.waitForFinished(3000);
    }
    if (launched.empty()) {
      std::printf("host: the worker was never started; skipped\n");
      return;
    }
    // The difference is in nanoseconds: 250000000 becomes 250 ms.
    startMs.push_back((std::stoll(launched) - startedNs) / 1e6);
    rssKiB.push_back(std::stol(ReadText(dir.path() + "/rss")));
  }
  // Sorting puts the smallest first, the largest last and the median at index 5 / 2 = 2, the third
  // of five.
  std::sort(startMs.begin(), startMs.end());
  std::sort(rssKiB.begin(), rssKiB.end());
  std::printf("host: start to window shown and worker launched: median %.1f ms (min %.1f, max %.1f) over %zu runs; "
              "peak RSS with one window: median %ld KiB\n",
              startMs[startMs.size() / 2], startMs.front(), startMs.back(), startMs.size(), rssKiB[rssKiB.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  // The 0 keeps a platform the user has already chosen. This and the variables below must be set
  // before QApplication is constructed, which picks its platform then.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QTemporaryDir home;
  setenv("HOME", home.path().toLocal8Bit().constData(), 1);
  setenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit().constData(), 1);
  // The logs follow the private home.
  unsetenv("XDG_STATE_HOME");
  QApplication app(argc, argv);
  // Used here only for the printed line; the flood worker reads the same variable itself, with the
  // same default.
  const long events = getenv("QUILLON_FLOOD_EVENTS") ? atol(getenv("QUILLON_FLOOD_EVENTS")) : 100000;

  // One window: construction to shown, and the memory it adds.
  const long rssBefore = PeakRssKiB();
  QTemporaryDir idleDir;
  // A worker that exits at once without output leaves little but the window itself to measure.
  const std::filesystem::path idle = MakeBundle(idleDir, "/bin/true");
  QElapsedTimer clock;
  clock.start();
  auto controller = std::make_unique<CompressionController>(std::vector<std::string>{"/tmp/a.mov"},
                                                            quillon::CompressionOptionsRecord{20}, idle);
  controller->start();
  // The native window handle is null until the window has been created, so it is tested before it
  // is asked about exposure.
  while (!controller->window()->windowHandle() || !controller->window()->windowHandle()->isExposed()) {
    QCoreApplication::processEvents();
  }
  const double shownMs = clock.nsecsElapsed() / 1e6;
  while (controller->run().running) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  const long rssWithWindow = PeakRssKiB();
  controller->window()->hide();
  controller.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  std::printf("window: constructed to exposed %.1f ms; peak RSS %ld KiB with one window, %ld KiB before (+%ld KiB)\n",
              shownMs, rssWithWindow, rssBefore, rssWithWindow - rssBefore);

  MeasureHost(QUILLON_HOST);

  QTemporaryDir floodDir;
  const std::filesystem::path flood = MakeBundle(floodDir, QUILLON_FLOOD_WORKER);
  std::printf("flood: %ld progress events, 10 ms main-thread timer, output read on the main thread\n", events);
  // The rounds share the bundle, but each builds a new controller and so starts from nothing.
  for (int round = 1; round <= 3; ++round) {
    const FloodFigures f = Flood(flood);
    std::printf("  round %d: all applied in %8.1f ms, longest timer gap %6.1f ms, final bar %.1f\n", round, f.totalMs,
                f.longestGapMs, f.barValue);
  }
  return 0;
}
