/*
 * Gives tests scratch folders, a lock file to hold child scripts at, child programs with a time
 * limit, media clips and a private HOME. MakeClip and StreamCodec both go through RunProgram, so
 * they share its rule that a program which never started or never finished counts as failed.
 * IsolatedHome builds on TempDir and changes this process's own environment, which RunProgram then
 * copies for its children.
 */
#include "test_support.h"

#include <fcntl.h>
#include <sys/file.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quillon::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillon-host-XXXXXX").string();
  // mkdtemp replaces the X's inside the string's own buffer, so path_ can take the name only after
  // this call.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error_code a failed removal is dropped; an exception leaving a destructor would end
  // the process.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::filesystem::path& path, const std::string& text, bool executable) {
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the mode changes.
  std::ofstream(path, std::ios::binary) << text;
  if (executable) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
  }
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // processEvents leaves objects passed to deleteLater alone when no event loop is running, so
    // their deletion is sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void RunUntilTimersDue(std::chrono::milliseconds delay) {
  bool due = false;
  // Precise, as the delegate's own delayed calls are: a coarse marker may fire first.
  QTimer::singleShot(delay, Qt::PreciseTimer, [&due] { due = true; });
  // Only a guard: the marker timer itself ends the wait.
  RunUntil([&due] { return due; }, delay + std::chrono::minutes(1));
}

Gate::Gate(std::filesystem::path path) : path_(std::move(path)) {
  // Close-on-exec, so that no child keeps the gate closed after release.
  lock_.reset(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  // Without LOCK_NB this call waits, so a second gate on the same path blocks until the first one
  // releases its lock.
  if (!lock_.valid() || ::flock(lock_.get(), LOCK_EX) != 0) {
    throw std::runtime_error("cannot close the gate " + path_.string());
  }
}

ProgramResult RunProgram(const QString& program, const QStringList& arguments,
                         const std::map<QString, QString>& environment, const std::string& input,
                         std::chrono::milliseconds timeout) {
  QProcess process;
  auto env = QProcessEnvironment::systemEnvironment();
  for (const auto& [name, value] : environment) env.insert(name, value);
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForStarted()) return {};
  process.write(input.data(), static_cast<qint64>(input.size()));
  // The channel closes after the pending input is written; a program that reads to the end of its
  // input would otherwise wait until the timeout.
  process.closeWriteChannel();
  ProgramResult result;
  if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
    // exitCode stays -1 on this path, but what the program printed so far is still returned.
    process.kill();
    process.waitForFinished();
    result.output = process.readAll().toStdString();
    return result;
  }
  result.output = process.readAll().toStdString();
  if (process.exitStatus() == QProcess::NormalExit) result.exitCode = process.exitCode();
  return result;
}

void MakeClip(const std::filesystem::path& path, bool video, bool audio, double seconds) {
  QStringList args{"-nostdin", "-v", "error", "-y"};
  const QString duration = QString::number(seconds);
  if (video) args << "-f" << "lavfi" << "-i" << "testsrc2=size=160x120:rate=15:duration=" + duration;
  if (audio) args << "-f" << "lavfi" << "-i" << "sine=frequency=440:duration=" + duration;
  if (video) args << "-c:v" << "libx264" << "-preset" << "ultrafast" << "-pix_fmt" << "yuv420p";
  // The file: prefix keeps ffmpeg from reading a colon in the path as a protocol or a leading dash
  // as an option.
  args << QString::fromStdString("file:" + path.string());
  const auto result = RunProgram("ffmpeg", args);
  if (result.exitCode != 0) throw std::runtime_error("ffmpeg could not make " + path.string() + ": " + result.output);
}

std::string StreamCodec(const std::filesystem::path& path, const char* kind) {
  const auto result = RunProgram("ffprobe", {"-v", "error", "-select_streams", QString(kind) + ":0", "-show_entries",
                                             "stream=codec_name", "-of", "csv=p=0",
                                             QString::fromStdString("file:" + path.string())});
  // RunProgram returns the whole line, such as "h264" with its newline, so the ending is trimmed
  // before callers compare it.
  std::string codec = result.output;
  while (!codec.empty() && (codec.back() == '\n' || codec.back() == ',')) codec.pop_back();
  return result.exitCode == 0 ? codec : std::string();
}

}  // namespace quillon::testing

namespace quillon::testing {

namespace {
std::string GetEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}
}  // namespace

IsolatedHome::IsolatedHome() : savedHome_(GetEnv("HOME")), savedRuntime_(GetEnv("XDG_RUNTIME_DIR")) {
  // Kept as an optional, so that the destructor can tell an unset variable from an empty one.
  if (const char* stateHome = std::getenv("XDG_STATE_HOME")) savedStateHome_ = stateHome;
  setenv("HOME", home().c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
  // Logs would land in the machine's state folder otherwise.
  unsetenv("XDG_STATE_HOME");
}

// The variables are put back before the two folders go, since members are destroyed after this
// body has run.
IsolatedHome::~IsolatedHome() {
  setenv("HOME", savedHome_.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
  if (savedStateHome_) {
    setenv("XDG_STATE_HOME", savedStateHome_->c_str(), 1);
  } else {
    unsetenv("XDG_STATE_HOME");
  }
}

// QT_QPA_PLATFORM appears only here: the constructor leaves this process's own value alone.
std::map<QString, QString> IsolatedHome::environment() const {
  return {{"HOME", QString::fromStdString(home().string())},
          {"XDG_RUNTIME_DIR", QString::fromStdString(runtime().string())},
          {"QT_QPA_PLATFORM", "offscreen"}};
}

}  // namespace quillon::testing
