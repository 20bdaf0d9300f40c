#pragma once
// Helpers for the host tests: temporary folders, small files, child programs and
// waiting on the Qt event loop.

#include <QProcessEnvironment>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "unique_fd.h"

namespace quillon::testing {

// A fresh folder removed with everything in it at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, const std::string& text, bool executable = false);
std::string ReadFile(const std::filesystem::path& path);

// Runs the Qt event loop until the condition holds; false after the timeout.
bool RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// Runs the Qt event loop until every timer due within `delay` from now has fired:
// timers of one thread fire in the order they fall due.
void RunUntilTimersDue(std::chrono::milliseconds delay);

// A gate that child scripts wait at with `flock -s FILE true`; closed while this
// object holds its file's exclusive lock, open for good once released.
class Gate {
 public:
  explicit Gate(std::filesystem::path path);
  const std::filesystem::path& path() const { return path_; }
  void open() { lock_.reset(); }

 private:
  std::filesystem::path path_;
  UniqueFd lock_;
};

struct ProgramResult {
  int exitCode = -1;  // -1 when it did not start, crashed or timed out
  std::string output;  // standard output and standard error
};

// Runs a program to its end, with extra environment variables and standard input.
ProgramResult RunProgram(const QString& program, const QStringList& arguments,
                         const std::map<QString, QString>& environment = {}, const std::string& input = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Makes a clip with ffmpeg's lavfi sources: 160x120 test picture and/or a tone.
void MakeClip(const std::filesystem::path& path, bool video, bool audio, double seconds = 1);

// The codec of the first stream of a kind ("a" or "v"); empty when there is none.
std::string StreamCodec(const std::filesystem::path& path, const char* kind);

}  // namespace quillon::testing

namespace quillon::testing {

// Points HOME and XDG_RUNTIME_DIR at fresh folders, and leaves XDG_STATE_HOME unset, for
// the life of the object.
class IsolatedHome {
 public:
  IsolatedHome();
  ~IsolatedHome();
  const std::filesystem::path& home() const { return home_.path(); }
  const std::filesystem::path& runtime() const { return runtime_.path(); }
  std::filesystem::path conversionLog() const { return home() / ".local/state/quillon/Quillon.log"; }
  // The variables a child host process needs to see the same folders.
  std::map<QString, QString> environment() const;

 private:
  TempDir home_, runtime_;
  std::string savedHome_, savedRuntime_;
  std::optional<std::string> savedStateHome_;
};

}  // namespace quillon::testing

namespace quillon {

// The host tests' usual helpers by their short names.
using namespace std::chrono_literals;
using testing::IsolatedHome;
using testing::ReadFile;
using testing::RunUntil;
using testing::RunUntilTimersDue;
using testing::TempDir;
using testing::WriteFile;

}  // namespace quillon
