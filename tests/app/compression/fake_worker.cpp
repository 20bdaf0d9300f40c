/*
 * Builds a temporary app bundle whose worker is a shell script, and polls Qt's event loop until a
 * condition holds. The constructor with a body first makes the folders through the default one,
 * then writes the script and makes it executable. The script reports through two files beside the
 * bundle, and ReadFile reads them back, giving an empty string for a file that does not exist yet.
 */
#include "fake_worker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QThread>

#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace quillon::testing {

FakeWorkerBundle::FakeWorkerBundle() { std::filesystem::create_directories(resourcesDir()); }

FakeWorkerBundle::FakeWorkerBundle(const std::string& body) : FakeWorkerBundle() {
  const std::filesystem::path worker = resourcesDir() / "Shrinkmill";
  std::ofstream script(worker);
  script << "#!/bin/sh\n"
         << "ARGS_FILE='" << argsFile() << "'\n"
         << "TERM_FILE='" << termFile() << "'\n"
         << body;
  // Closing flushes the text, and the system can refuse to run a file that is still open for
  // writing.
  script.close();
  chmod(worker.c_str(), 0755);
}

std::filesystem::path FakeWorkerBundle::resourcesDir() const {
  return std::filesystem::path(dir_.path().toStdString()) / "Quillon.app/Contents/Resources";
}

std::string FakeWorkerBundle::argsFile() const { return dir_.path().toStdString() + "/args"; }
std::string FakeWorkerBundle::termFile() const { return dir_.path().toStdString() + "/terms"; }

std::string FakeWorkerBundle::ReadFile(const std::string& path) const {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // processEvents can leave deferred deletions waiting when no outer event loop runs, so they
    // are sent here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(1);
  }
  return true;
}

}  // namespace quillon::testing
