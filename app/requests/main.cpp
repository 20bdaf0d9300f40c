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

}  // namespace

int main(int argc, char** argv) {
  using namespace quillon;
  auto launch = ParseLaunchArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (launch.urlsFromStdin) {
    for (std::string& url : URLsFromLines(ReadAllStdin())) launch.urls.push_back(std::move(url));
  }

  QtStart qt = ChooseQtStart(std::vector<std::string>(argv, argv + argc), ProcessEnvironmentVariable);
  // Taken before Qt starts, and before the claim, which hands it over with the URLs.
  ActivationToken activation = TakeActivationToken(qt.nativeWayland);

  // When no instance can be reached or claimed (no private runtime folder, a hung
  // primary), or the primary cannot spend this start's token, run on our own rather than
  // lose the request or its focus.
  const auto instanceDir = InstanceDir();
  InstanceClaim claim;
  if (instanceDir) {
    claim = ClaimInstance(*instanceDir, launch.urls, activation, std::chrono::seconds(20));
    if (claim.outcome == InstanceClaim::Outcome::HandedOver) return 0;
  }

  if (!qt.xauthority.empty()) ::setenv("XAUTHORITY", qt.xauthority.c_str(), 1);
  std::vector<char*> qtArguments;
  for (std::string& argument : qt.arguments) qtArguments.push_back(argument.data());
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
    server.takesToken = [](const ActivationToken& token) { return SpendsHandedOverToken(token); };
    if (server.listen(InstanceSocketPath(*instanceDir))) {
      QObject::connect(&server, &InstanceServer::urlsReceived, &delegate,
                       [&delegate](const std::vector<std::string>& urls, const ActivationToken& handedOver) {
                         RunWithActivation(handedOver, [&](ActivationToken& token) { delegate.openURLs(urls, token); });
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
  QTimer::singleShot(0, &delegate, [&delegate, &launch, &activation] {
    delegate.applicationDidFinishLaunching();
    RunWithActivation(std::move(activation), [&](ActivationToken& token) { delegate.openURLs(launch.urls, token); });
  });
  QApplication::exec();
  return 0;
}
