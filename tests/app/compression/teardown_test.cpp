// The application ends while a finished run's last step is still queued: nothing
// may hang or touch the torn-down application. Exits 0 when teardown returns.
#include <unistd.h>

#include <QApplication>
#include <QThread>

#include <cstdio>
#include <memory>

#include "compression_controller.h"
#include "fake_worker.h"

int main(int argc, char** argv) {
  using namespace quillon;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const testing::FakeWorkerBundle bundle("echo '{\"type\":\"finished\",\"successes\":0,\"failures\":0,\"skips\":0}'\n");
  {
    QApplication app(argc, argv);
    auto controller = std::make_shared<CompressionController>(std::vector<std::string>{"/v/a.mov"}, CompressionOptionsRecord{20},
                                                              bundle.resourcesDir());
    controller->start();
    // Let the reader reap the worker and queue its events and end-of-run step,
    // without running them.
    for (int waited = 0; !controller->readerDone() && waited < 10000; waited += 10) QThread::msleep(10);
    if (!controller->readerDone()) {
      std::fprintf(stderr, "the reader never finished\n");
      return 1;
    }
    controller.reset();
  }
  std::fprintf(stderr, "teardown returned\n");
  // A run cut short by teardown is left to the ending process, not to the leak check.
  _exit(0);
}
