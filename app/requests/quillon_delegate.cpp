#include "quillon_delegate.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <utility>
#include <variant>

#include "action_request.h"
#include "compression_options_dialog.h"
#include "exit_statuses.h"
#include "home_dir.h"
#include "log_folder.h"
#include "translation.h"

namespace quillon {
namespace {

constexpr std::string_view kConversionScriptName = "convert_media.sh";

// "2026-12-17 21:45:17", local time, as the conversion script stamps its lines.
std::string Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[32] = "";
  if (localtime_r(&now, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// A line of the host's own in the conversion log, stamped as the script's are; on standard
// error when the log cannot be opened.
void LogLine(int log, std::string_view text) {
  WriteAll(log >= 0 ? log : STDERR_FILENO, "Quillon: " + Now() + " " + std::string(text) + "\n");
}

void LogLine(const std::filesystem::path& logFile, std::string_view text) {
  const UniqueFd log = OpenAppendLog(logFile);
  LogLine(log.get(), text);
}

// How the log names a conversion request in the host's lines about it.
std::string ConversionText(std::size_t pathCount, AudioFormat format) {
  return "converting " + std::to_string(pathCount) + " file(s) to " + std::string(WordOf(format));
}

// A URL of megabytes (a large selection) is cut short: the reason names what was wrong.
// Line feeds, which a URL's words may hold, would split the line.
std::string DroppedURLText(std::string_view url, std::string_view whyNot) {
  constexpr std::size_t kShown = 200;
  std::string text = "dropped the action URL \"" + std::string(url.substr(0, kShown));
  if (url.size() > kShown) text += "... (" + std::to_string(url.size()) + " bytes)";
  text += "\": " + std::string(whyNot);
  std::ranges::replace_if(text, [](char byte) { return byte == '\n' || byte == '\r'; }, ' ');
  return text;
}

DesktopNotice NothingConvertedNotice(const std::string& shownLog) {
  return {_("Audio conversion could not start"),
          // TRANSLATORS: %1 is where the conversion log is, e.g. "~/.local/state/quillon/Quillon.log".
          WithArguments(_("No file was converted. See %1 for details."), {shownLog})};
}

}  // namespace

bool IsIdle(std::size_t tasks, int pendingDialogs, std::size_t compressions) {
  return tasks == 0 && pendingDialogs == 0 && compressions == 0;
}

std::optional<DesktopNotice> ConversionEndNotice(const ChildEnd& end, const std::string& shownLog) {
  if (end.kind == ChildEnd::Kind::Unknown) return std::nullopt;
  if (end.kind == ChildEnd::Kind::Exited) {
    switch (end.number) {
      case kExitSuccess:
      case kExitFailure:
        return std::nullopt;
      // Ends before the first file: the script refused its command line, lacked ffmpeg or its
      // table of formats, or the system could not run it.
      case kExitUsage:
      case kExitUnavailable:
      case kExitCannotExecute:
      case kExitNotFound:
        return NothingConvertedNotice(shownLog);
      default:
        break;
    }
  }
  return DesktopNotice{
      _("Audio conversion stopped"),
      // TRANSLATORS: %1 is where the conversion log is, e.g. "~/.local/state/quillon/Quillon.log".
      WithArguments(_("It stopped before it was done; some files may not have been converted. See %1 for details."),
                    {shownLog})};
}

QuillonDelegate::QuillonDelegate(std::filesystem::path resourcesDir, QObject* parent)
    : QObject(parent), resourcesDir_(std::move(resourcesDir)) {}

void QuillonDelegate::QuitApplication() { QCoreApplication::quit(); }

void QuillonDelegate::applicationDidFinishLaunching() {
  // Ends a start that brought no valid request. A coarse timer may fire up to 5 % early;
  // the check waits its whole delay.
  QTimer::singleShot(launchCheckDelay, Qt::PreciseTimer, this, &QuillonDelegate::quitWhenIdle);
}

void QuillonDelegate::openURLs(const std::vector<std::string>& urls) {
  ActivationToken none;
  openURLs(urls, none);
}

void QuillonDelegate::openURLs(const std::vector<std::string>& urls, ActivationToken& activation) {
  // A quit decided between two URLs would tear down the work of the later ones as
  // they start, so the idle rule waits until the whole list has been taken in.
  ++handOversInProgress_;
  for (const std::string& url : urls) handleConversionURL(url, activation);
  --handOversInProgress_;
  if (handOversInProgress_ == 0 && std::exchange(idleCheckDeferred_, false)) quitWhenIdle();
}

void QuillonDelegate::handleConversionURL(std::string_view url) {
  ActivationToken none;
  handleConversionURL(url, none);
}

void QuillonDelegate::handleConversionURL(std::string_view url, ActivationToken& activation) {
  std::string whyNot;
  auto request = ReadActionRequest(url, &whyNot);
  if (!request) {
    LogLine(LogFolder() / kConversionLogName, DroppedURLText(url, whyNot));
    return;
  }
  if (const auto* convert = std::get_if<ConvertRequest>(&*request)) {
    startConversionPaths(convert->paths, convert->format);
    return;
  }
  auto& compress = std::get<CompressRequest>(*request);
  // Counted, so that no idle check quits while the options dialog is open.
  ++pendingDialogs;
  const auto options =
      compress.target == CompressTarget::kCustom ? askForOptions(activation) : PresetOptions(compress.target);
  if (options) startCompression(std::move(compress.paths), *options);
  --pendingDialogs;
  quitWhenIdle();
}

void QuillonDelegate::startCompression(std::vector<std::string> paths, const CompressionOptionsRecord& options) {
  auto* controller = new CompressionController(std::move(paths), options, resourcesDir_, this);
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

void QuillonDelegate::startConversionPaths(const std::vector<std::string>& paths, AudioFormat format) {
  const auto script = resourcesDir_ / kConversionScriptName;
  std::vector<std::string> arguments{std::string(WordOf(format))};
  arguments.insert(arguments.end(), paths.begin(), paths.end());
  // When the log cannot be opened the script still runs, writing where the host writes.
  // The child holds its own copy of the log once started; ours goes when this returns.
  const auto logFile = LogFolder() / kConversionLogName;
  const UniqueFd log = OpenAppendLog(logFile);
  // The script names its log in what it tells the user, from the one place that decides it.
  auto task = std::make_unique<ConversionTask>();
  task->process = ChildProcess::Start(script.native(), arguments, {.output = log.get(), .error = log.get()}, {},
                                      {std::string(kConversionLogVariable) + "=" + logFile.native()});
  if (const int error = task->process.error()) {
    // Without a script there is no one else to say that nothing happened.
    LogLine(log.get(), ConversionText(paths.size(), format) + ": could not start " + script.native() + ": " +
                           std::strerror(error));
    notify(NothingConvertedNotice(PathWithTilde(logFile, HomeDir())));
    return;
  }
  task->logFile = logFile;
  task->request = ConversionText(paths.size(), format);
  ConversionTask* const running = task.get();
  running->ended = std::make_unique<ChildExitWatcher>(
      running->process, [this, running](const ChildEnd& end) { conversionEnded(running, end); });
  tasks.insert(std::move(task));
}

void QuillonDelegate::conversionEnded(ConversionTask* task, const ChildEnd& end) {
  const auto entry = tasks.find(task);
  if (entry == tasks.end()) return;
  // The script tells the user how its run ended; an end that cut its run short or came
  // before it, only the host sees.
  if (const auto notice = ConversionEndNotice(end, PathWithTilde(task->logFile, HomeDir()))) {
    LogLine(task->logFile,
            task->request + ": " + (resourcesDir_ / kConversionScriptName).native() + " " + DescribeChildEnd(end));
    notify(*notice);
  }
  // Reaped already; the task and its watcher go here.
  tasks.extract(entry);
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
