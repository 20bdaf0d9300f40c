#include "quillon_delegate.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>

#include <utility>
#include <variant>

#include "action_request.h"
#include "compression_options_dialog.h"

namespace quillon {

namespace {

// An argument vector for execv, built before the fork so that the child only execs.
struct ExecArguments {
  std::vector<std::string> strings;
  std::vector<char*> pointers;

  explicit ExecArguments(std::vector<std::string> all) : strings(std::move(all)) {
    for (std::string& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
  }
};

}  // namespace

bool IsIdle(std::size_t tasks, int pendingDialogs, std::size_t compressions) {
  return tasks == 0 && pendingDialogs == 0 && compressions == 0;
}

QuillonDelegate::QuillonDelegate(std::filesystem::path resourcesDir, QObject* parent)
    : QObject(parent), resourcesDir_(std::move(resourcesDir)) {}

QuillonDelegate::~QuillonDelegate() {
  // Destroying a running QProcess kills and reaps it; its end must not reach a
  // half-destroyed delegate.
  for (const auto& process : tasks) process->disconnect(this);
}

void QuillonDelegate::QuitApplication() { QCoreApplication::quit(); }

void QuillonDelegate::applicationDidFinishLaunching() {
  // Ends a start that brought no valid request.
  QTimer::singleShot(launchCheckDelay, this, &QuillonDelegate::quitWhenIdle);
}

void QuillonDelegate::openURLs(const QStringList& urls) {
  // A quit decided between two URLs would tear down the work of the later ones as
  // they start, so the idle rule waits until the whole list has been taken in.
  ++handOversInProgress_;
  for (const QString& url : urls) handleConversionURL(url);
  --handOversInProgress_;
  if (handOversInProgress_ == 0 && std::exchange(idleCheckDeferred_, false)) quitWhenIdle();
}

void QuillonDelegate::handleConversionURL(const QString& url) {
  const auto request = ReadActionRequest(url.toStdString());
  if (!request) return;
  if (const auto* convert = std::get_if<ConvertRequest>(&*request)) {
    startConversionPaths(convert->paths, convert->format);
    return;
  }
  const auto& compress = std::get<CompressRequest>(*request);
  // Counted, so that no idle check quits while the options dialog is open.
  ++pendingDialogs;
  const auto options = compress.target == "custom" ? askForOptions() : PresetOptions(compress.target);
  if (options) startCompression(compress.paths, *options);
  --pendingDialogs;
  quitWhenIdle();
}

void QuillonDelegate::startCompression(const std::vector<std::string>& paths, const CompressionOptionsRecord& options) {
  auto* controller = new CompressionController(paths, options, resourcesDir_, this);
  compressions.insert(controller);
  // The callback belongs to the controller, a child of this delegate: both outlive every call.
  controller->onClose = [this, controller] {
    compressions.erase(controller);
    // Later: the window is still in its close handling.
    controller->deleteLater();
    quitWhenIdle();
  };
  controller->start();
}

void QuillonDelegate::startConversionPaths(const std::vector<std::string>& paths, const std::string& format) {
  const auto script = resourcesDir_ / "convert_media.sh";
  if (access(script.c_str(), F_OK) != 0) return;

  std::vector<std::string> arguments{script.native(), format};
  arguments.insert(arguments.end(), paths.begin(), paths.end());
  auto exec = std::make_shared<const ExecArguments>(std::move(arguments));
  QStringList qtArguments;
  for (auto it = exec->strings.begin() + 1; it != exec->strings.end(); ++it) {
    qtArguments.append(QString::fromStdString(*it));
  }
  auto process = std::make_unique<QProcess>();
  process->setProgram(QString::fromStdString(script.native()));
  process->setArguments(qtArguments);
  process->setInputChannelMode(QProcess::ForwardedInputChannel);
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  // When the log cannot be opened the script still runs, writing where the host writes.
  // The child holds its own copy of the log once started; ours goes when this returns.
  const UniqueFd log = OpenAppendLog("Quillon.log");
  const int logFd = log.get();
  // Runs in the child between fork and exec: only async-signal-safe calls. QProcess
  // would pass every argument through QString, which cannot hold a path that is not
  // valid UTF-8, so the child execs the script with the bytes itself. QProcess's own
  // exec of the same script follows only when this one fails, and reports the failure.
  process->setChildProcessModifier([logFd, exec] {
    if (logFd >= 0) {
      ::dup2(logFd, STDOUT_FILENO);
      ::dup2(logFd, STDERR_FILENO);
    }
    ::execv(exec->pointers[0], exec->pointers.data());
  });
  QProcess* const running = process.get();
  tasks.insert(std::move(process));
  connect(running, &QProcess::finished, this, [this, running] { conversionEnded(running); });
  running->start();
  if (!running->waitForStarted(-1)) {
    running->disconnect(this);
    tasks.erase(tasks.find(running));
  }
}

void QuillonDelegate::conversionEnded(QProcess* process) {
  const auto entry = tasks.find(process);
  if (entry == tasks.end()) return;
  // Deleting a QProcess inside its own finished signal is not allowed.
  auto node = tasks.extract(entry);
  node.value().release()->deleteLater();
  quitWhenIdle();
}

void QuillonDelegate::quitWhenIdle() {
  if (handOversInProgress_ > 0) {
    idleCheckDeferred_ = true;
    return;
  }
  if (!IsIdle(tasks.size(), pendingDialogs, compressions.size())) return;
  if (terminate) terminate();
}

}  // namespace quillon
