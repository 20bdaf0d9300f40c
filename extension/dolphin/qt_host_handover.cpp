// The hand-over in a Qt process: the host is started with QProcess and fed on its standard
// input from Qt's event loop, so the file manager never waits for it.
#include <QFile>
#include <QProcess>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "activation_token.h"
#include "host_handover.h"
#include "system_log.h"

namespace quillon {

namespace {

struct HandOverRun {
  std::string hostApplication;
  QByteArray payload;
  std::function<void(bool)> done;
  qint64 written = 0;
  bool finished = false;

  // The completion line, once, whatever reports first.
  void Finish(const std::optional<std::string>& error) {
    if (finished) return;
    finished = true;
    LogToSystem(HandOverLogLine(hostApplication, error));
    if (done) done(!error);
  }
};

}  // namespace

void StartHandOver(const HandOver& handOver, HostOutput output, std::function<void(bool)> done,
                   const ActivationToken& activation) {
  auto run = std::make_shared<HandOverRun>(
      HandOverRun{handOver.hostApplication, QByteArray::fromStdString(handOver.actionURL + "\n"), std::move(done)});

  // No parent: the host may outlive the menu, the plugin and even the file manager, and a
  // QProcess that is destroyed kills its child. It is deleted once the host has ended.
  auto* process = new QProcess();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // The file manager's own token, if it still has one, is not for the host: only the one
  // obtained for this choice.
  const std::pair<std::string_view, const std::string*> tokens[] = {
      {kStartupIdVariable, &activation.startupId}, {kXdgActivationVariable, &activation.xdgActivation}};
  for (const auto& [variable, value] : tokens) {
    const QString name = QString::fromLatin1(variable.data(), static_cast<int>(variable.size()));
    if (value->empty()) {
      environment.remove(name);
    } else {
      environment.insert(name, QString::fromStdString(*value));
    }
  }
  process->setProcessEnvironment(environment);
  if (output == HostOutput::kInherit) {
    process->setProcessChannelMode(QProcess::ForwardedChannels);
  } else {
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
  }

  QObject::connect(process, &QProcess::started, process, [process, run] { process->write(run->payload); });
  QObject::connect(process, &QProcess::bytesWritten, process, [process, run](qint64 count) {
    run->written += count;
    if (run->written < run->payload.size()) return;
    process->closeWriteChannel();
    run->Finish(std::nullopt);
  });
  QObject::connect(process, &QProcess::errorOccurred, process, [process, run](QProcess::ProcessError error) {
    run->Finish(process->errorString().toStdString());
    if (error == QProcess::FailedToStart) process->deleteLater();
  });
  QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process, [process, run] {
    run->Finish("the host ended before it had read the action URL");
    process->deleteLater();
  });
  const QString argument = QString::fromUtf8(kURLsFromStdinOption.data(), static_cast<int>(kURLsFromStdinOption.size()));
  process->start(QFile::decodeName(QByteArray::fromStdString(handOver.hostExecutable)), {argument});
}

}  // namespace quillon
