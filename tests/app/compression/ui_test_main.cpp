// Runs the widget tests headless, with a private home, configuration and runtime
// folder so that settings and logs never touch the user's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

int main(int argc, char** argv) {
  QTemporaryDir sandbox;
  const QByteArray root = sandbox.path().toLocal8Bit();
  for (const char* folder : {"home", "config", "runtime"}) QDir(sandbox.path()).mkpath(folder);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("HOME", (root + "/home").constData(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "/runtime").constData(), 1);
  // The logs follow the private home.
  unsetenv("XDG_STATE_HOME");
  chmod((root + "/runtime").constData(), 0700);
  // No desktop bus, unless a private one was started for the test: revealing then
  // falls back to opening the folder, which the tests catch.
  if (!getenv("QUILLON_TEST_PRIVATE_BUS")) setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Quillon");
  QApplication::setApplicationName("Quillon");
  return RUN_ALL_TESTS();
}
