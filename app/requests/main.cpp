// The host application: takes action URLs from its command line and standard input,
// hands them to a running instance or becomes that instance, and runs until idle.
#include <unistd.h>

#include <QApplication>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "launch_arguments.h"
#include "quillon_delegate.h"
#include "single_instance.h"
#include "window_activation.h"

namespace {

std::string ReadAllStdin() {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

QStringList ToQStringList(const std::vector<std::string>& items) {
  QStringList list;
  for (const std::string& item : items) list.append(QString::fromStdString(item));
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quillon;
  auto launch = ParseLaunchArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (launch.urlsFromStdin) {
    for (std::string& url : URLsFromLines(ReadAllStdin())) launch.urls.push_back(std::move(url));
  }

  // When no instance can be reached or claimed (no private runtime folder, a hung
  // primary), run on our own rather than lose the request.
  const auto instanceDir = InstanceDir();
  InstanceClaim claim;
  if (instanceDir) {
    claim = ClaimInstance(*instanceDir, launch.urls, std::chrono::seconds(20));
    if (claim.outcome == InstanceClaim::Outcome::HandedOver) return 0;
  }

  // Taken before Qt starts, which would spend it on the first window of any kind.
  ActivationToken activation = TakeActivationToken();
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName("Quillon");
  QCoreApplication::setApplicationName("Quillon");
  // Only the idle rule ends the application.
  QApplication::setQuitOnLastWindowClosed(false);

  QuillonDelegate delegate;
  delegate.launchActivation = std::move(activation);
  InstanceServer server;
  if (claim.outcome == InstanceClaim::Outcome::Primary) {
    if (server.listen(InstanceSocketPath(*instanceDir))) {
      QObject::connect(&server, &InstanceServer::urlsReceived, &delegate, &QuillonDelegate::openURLs);
    } else {
      // Unserved, the lock would only make every later start wait out its patience
      // for a hand-over that cannot come; without it they run on their own at once.
      claim.lock.reset();
    }
  }
  delegate.terminate = [&server] {
    server.close();
    QCoreApplication::quit();
  };
  const QStringList launchURLs = ToQStringList(launch.urls);
  QTimer::singleShot(0, &delegate, [&delegate, &launchURLs] {
    delegate.applicationDidFinishLaunching();
    delegate.openURLs(launchURLs);
    // Only an options dialog spends the token; otherwise the launch ends here.
    CompleteStartup(delegate.launchActivation);
  });
  QApplication::exec();
  return 0;
}
