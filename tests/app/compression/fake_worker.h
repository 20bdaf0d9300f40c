#pragma once
// A test bundle whose Resources/Shrinkmill is a shell script that plays a scripted
// worker: prints events, sleeps, honours or ignores SIGTERM, or dies.

#include <QString>
#include <QTemporaryDir>

#include <filesystem>
#include <functional>
#include <string>

namespace quillon::testing {

class FakeWorkerBundle {
 public:
  // body: the script after "#!/bin/sh"; $ARGS_FILE and $TERM_FILE name files the
  // script may write to report its arguments and the signals it received.
  explicit FakeWorkerBundle(const std::string& body);
  // A bundle without a worker.
  FakeWorkerBundle();

  std::filesystem::path resourcesDir() const;
  std::string argsFile() const;
  std::string termFile() const;
  std::string ReadFile(const std::string& path) const;

 private:
  QTemporaryDir dir_;
};

// Lets the event loop run until done() holds; the time limit only guards against a hang.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 60000);

}  // namespace quillon::testing
