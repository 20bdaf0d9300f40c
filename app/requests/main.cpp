// The host application: takes action URLs from its command line and standard input,
// hands them to a running instance or becomes that instance, and runs until idle.
#include <unistd.h>

#include <QApplication>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "display_platform.h"
#include "host_paths.h"
#include "launch_arguments.h"
#include "quillon_delegate.h"
#include "single_instance.h"
#include "translation.h"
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

  // Taken before Qt starts, which would spend it on the first window of any kind; a
  // hand-over passes it on to the running instance.
  ActivationToken activation = TakeActivationToken();

  // When no instance can be reached or claimed (no private runtime folder, a hung
  // primary), run on our own rather than lose the request.
  const auto instanceDir = InstanceDir();
  InstanceClaim claim;
  if (instanceDir) {
    claim = ClaimInstance(*instanceDir, launch.urls, activation, std::chrono::seconds(20));
    if (claim.outcome == InstanceClaim::Outcome::HandedOver) return 0;
  }

  // The platform goes on the command line, not into the environment, so that a file
  // manager started to reveal an output keeps its own choice.
  const DisplayPlatform platform = ChooseDisplayPlatform(ProcessEnvironmentVariable);
  if (!platform.xauthority.empty()) ::setenv("XAUTHORITY", platform.xauthority.c_str(), 1);
  std::vector<char*> qtArguments(argv, argv + argc);
  std::string platformOption = "-platform";
  std::string platformName = platform.qtPlatform;
  if (!platformName.empty()) {
    qtArguments.push_back(platformOption.data());
    qtArguments.push_back(platformName.data());
  }
  int qtArgumentCount = static_cast<int>(qtArguments.size());
  qtArguments.push_back(nullptr);
  QApplication app(qtArgumentCount, qtArguments.data());
  QCoreApplication::setOrganizationName("Quillon");
  QCoreApplication::setApplicationName("Quillon");
  // QApplication has taken the user's locale; the texts come from the bundle's catalog.
  BindCatalog(CatalogFolderForHost(BundleResourcesDir().parent_path().parent_path()));
  // Only the idle rule ends the application.
  QApplication::setQuitOnLastWindowClosed(false);

  QuillonDelegate delegate;
  InstanceServer server;
  if (claim.outcome == InstanceClaim::Outcome::Primary) {
    if (server.listen(InstanceSocketPath(*instanceDir))) {
      QObject::connect(&server, &InstanceServer::urlsReceived, &delegate,
                       [&delegate](const QStringList& urls, const ActivationToken& handedOver) {
                         ActivationToken activation = handedOver;
                         delegate.openURLs(urls, activation);
                         CompleteStartup(activation);
                       });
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
  QTimer::singleShot(0, &delegate, [&delegate, &launchURLs, &activation] {
    delegate.applicationDidFinishLaunching();
    delegate.openURLs(launchURLs, activation);
    // Only an options dialog spends the token; otherwise the launch ends here.
    CompleteStartup(activation);
  });
  QApplication::exec();
  return 0;
}
