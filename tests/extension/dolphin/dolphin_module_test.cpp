// Loads the Dolphin module the way KIO does (a Qt plugin with its metadata, through a
// symbolic link in the plugin folder, its plugin made by its factory), asks it for its
// actions with file items of our own and triggers them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <KAbstractFileItemActionPlugin>
#include <KFileItem>
#include <KFileItemListProperties>
#include <KIO/UDSEntry>
#include <KPluginFactory>
#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QPluginLoader>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "action_url.h"
#include "unreaped_children.h"
#include "extension_test_support.h"
#include "host_launch_option.h"
#include "module_test_cases.h"

namespace {

namespace fs = std::filesystem;
using quillon::testing::StandInBundle;

constexpr char kModule[] = "quillon-dolphin.so";

// --- The log, read through our own message handler ----------------------------------------

std::vector<std::string> logLines;
QtMessageHandler defaultHandler = nullptr;

void RecordLine(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (context.category && std::string_view(context.category) == "Quillon") {
    logLines.push_back(message.toStdString());
    return;
  }
  defaultHandler(type, context, message);
}

std::vector<std::string> TakeLog() { return std::exchange(logLines, {}); }

// Runs Qt's event loop until the condition holds; false when it did not in time.
bool ProcessEventsUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

// --- Menus as text ------------------------------------------------------------------------

void AppendTree(const QList<QAction*>& actions, int level, std::string& text) {
  for (QAction* action : actions) {
    text += std::string(2 * level, ' ') + (action->isSeparator() ? "(separator)" : action->text().toStdString()) + "\n";
    if (QMenu* menu = action->menu()) {
      EXPECT_EQ(menu->title(), action->text());
      AppendTree(menu->actions(), level + 1, text);
    }
  }
}

QAction* FindAction(const QList<QAction*>& actions, const QString& name) {
  for (QAction* action : actions) {
    if (action->objectName() == name) return action;
    if (QMenu* menu = action->menu()) {
      if (QAction* found = FindAction(menu->actions(), name)) return found;
    }
  }
  return nullptr;
}

KFileItemListProperties Selection(const KFileItemList& items) { return KFileItemListProperties(items); }

KFileItemListProperties Selection(const std::vector<QUrl>& urls) {
  KFileItemList items;
  for (const QUrl& url : urls) items.append(KFileItem(url));
  return Selection(items);
}

QUrl FileURL(const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }

KFileItem LocalItem(const std::string& path) { return KFileItem(FileURL(path)); }

// A file on a network place as a KIO worker lists it, with the path of its local mount if any.
KFileItem RemoteItem(const quillon::testing::RemoteFile& file) {
  const QUrl url(QString::fromStdString(file.uri));
  KIO::UDSEntry entry;
  entry.fastInsert(KIO::UDSEntry::UDS_NAME, url.fileName());
  entry.fastInsert(KIO::UDSEntry::UDS_FILE_TYPE, S_IFREG);
  if (!file.localPath.empty()) {
    entry.fastInsert(KIO::UDSEntry::UDS_LOCAL_PATH, QString::fromStdString(file.localPath));
  }
  return KFileItem(entry, url);
}

// --- The fixture --------------------------------------------------------------------------

class DolphinModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    defaultHandler = qInstallMessageHandler(RecordLine);
    bundle = new StandInBundle();
    // KIO loads plugins through their paths in its plugin folder; ours is a link there.
    const fs::path link = bundle->root() / ("kf" + std::to_string(QT_VERSION_MAJOR)) / "kfileitemaction" / kModule;
    fs::create_directories(link.parent_path());
    fs::create_symlink(bundle->module(kModule), link);
    loader = new QPluginLoader(QString::fromStdString(link.string()));
    auto* factory = qobject_cast<KPluginFactory*>(loader->instance());
    ASSERT_NE(factory, nullptr) << loader->errorString().toStdString();
    plugin = factory->create<KAbstractFileItemActionPlugin>();
    ASSERT_NE(plugin, nullptr);
    startUpLog = TakeLog();
    // KIO makes a new plugin for every context menu: the start-up lines are written once.
    delete factory->create<KAbstractFileItemActionPlugin>();
    laterPluginLog = TakeLog();
  }

  static void TearDownTestSuite() {
    // The hosts the module started end by themselves once they have read their input.
    EXPECT_TRUE(ProcessEventsUntil([] { return quillon::testing::UnreapedChildren().empty(); }));
    delete plugin;
    plugin = nullptr;
    delete bundle;
    bundle = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(plugin, nullptr);
    TakeLog();
  }

  static std::string MenuTree(const std::vector<QUrl>& urls) {
    std::string tree;
    AppendTree(plugin->actions(Selection(urls), nullptr), 0, tree);
    return tree;
  }

  // Triggers the item and runs the event loop until the completion line is logged.
  static std::vector<std::string> TriggerAndWait(QAction* action) {
    action->trigger();
    std::vector<std::string> seen;
    ProcessEventsUntil([&] {
      for (std::string& line : TakeLog()) seen.push_back(std::move(line));
      return !seen.empty() && seen.back().starts_with("Quillon handed conversion to host");
    });
    return seen;
  }

  static inline StandInBundle* bundle = nullptr;
  static inline QPluginLoader* loader = nullptr;
  static inline KAbstractFileItemActionPlugin* plugin = nullptr;
  static inline std::vector<std::string> startUpLog;
  static inline std::vector<std::string> laterPluginLog;
};

TEST_F(DolphinModule, LogsItsStartUpOnce) {
  ASSERT_EQ(startUpLog.size(), 2u);
  EXPECT_TRUE(startUpLog[0].starts_with("Quillon monitoring ")) << startUpLog[0];
  EXPECT_TRUE(startUpLog[0].ends_with(" directories")) << startUpLog[0];
  EXPECT_EQ(startUpLog[1], "Quillon extension initialized");
  EXPECT_EQ(laterPluginLog, std::vector<std::string>{});
}

TEST_F(DolphinModule, ExportsOnlyItsPluginEntryPointsAndAsksForFilesOnly) {
  void* handle = dlopen(bundle->module(kModule).c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(dlsym(handle, "_ZN7quillon15MenuForMenuKindEmRKSt6vectorINS_12SelectedItemESaIS1_EE"), nullptr);
  dlclose(handle);

  // Folders are left out: KIO would ask with the folder for its background menu too.
  const QJsonObject metadata = loader->metaData().value(QStringLiteral("MetaData")).toObject();
  const QJsonObject kplugin = metadata.value(QStringLiteral("KPlugin")).toObject();
  EXPECT_EQ(kplugin.value(QStringLiteral("MimeTypes")).toArray(),
            QJsonArray{QStringLiteral("application/octet-stream")});
  // In KIO's main menu, not in its "Actions" submenu. KIO reads the key as a string; a bool
  // would be read too, but with a warning on every context menu.
  EXPECT_EQ(metadata.value(QStringLiteral("X-KDE-Show-In-Submenu")), QJsonValue(QStringLiteral("false")));
}

TEST_F(DolphinModule, BuildsTheMenuTreeForSupportedSelections) {
  for (const auto& c : quillon::testing::MenuCases("(separator)")) {
    std::vector<QUrl> urls;
    for (const std::string& path : c.paths) urls.push_back(FileURL(path));
    EXPECT_EQ(MenuTree(urls), c.tree) << ::testing::PrintToString(c.paths);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"Quillon requested menu kind: 0"});
  }
}

TEST_F(DolphinModule, RemoteFilesCountOnlyWithALocalPath) {
  for (const auto& c : quillon::testing::RemoteMenuCases("(separator)")) {
    KFileItemList items;
    for (const auto& file : c.remote) items.append(RemoteItem(file));
    for (const std::string& path : c.paths) items.append(LocalItem(path));
    std::string tree;
    AppendTree(plugin->actions(Selection(items), nullptr), 0, tree);
    EXPECT_EQ(tree, c.tree) << c.remote.front().uri << " and " << c.paths.size() << " more";
  }
}

TEST_F(DolphinModule, ChosenItemHandsItsFilesOfTheMenuSelectionToTheHost) {
  const QList<QAction*> actions = plugin->actions(
      Selection(KFileItemList{LocalItem(quillon::testing::kOddPath), RemoteItem(quillon::testing::kMountedVideo),
                              LocalItem("/m/b.mp3"), LocalItem("/m/notes.txt"),
                              RemoteItem(quillon::testing::kUnmountedVideo)}),
      nullptr);
  TakeLog();

  const std::string host = bundle->app().string();
  for (const auto& c : quillon::testing::ChosenItemCases()) {
    QAction* action = FindAction(actions, QString::fromUtf8(c.item));
    ASSERT_NE(action, nullptr) << c.item;
    std::vector<std::string> expectedLog = c.logBeforeHandOver;
    expectedLog.push_back("Quillon handed conversion to host " + host + ": yes");
    EXPECT_EQ(TriggerAndWait(action), expectedLog) << c.item;

    const auto record = bundle->WaitForHostRecord();
    ASSERT_TRUE(record) << c.item;
    const auto received = quillon::testing::ParseHostRecord(*record);
    EXPECT_EQ(received.arguments, std::vector<std::string>{std::string(quillon::kURLsFromStdinOption)});
    ASSERT_EQ(received.urls.size(), 1u);
    const auto url = quillon::ReadURLComponents(received.urls[0]);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host, WordOf(c.operation));
    EXPECT_EQ(url->items, c.query) << c.item;
  }

  // A host that cannot be started leaves the reason in the completion line.
  bundle->RemoveHost();
  const std::vector<std::string> failed = TriggerAndWait(FindAction(actions, QStringLiteral("Quillon::compress20")));
  bundle->InstallHost();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_TRUE(failed[0].starts_with("Quillon handed conversion to host " + host + ": ")) << failed[0];
  EXPECT_FALSE(failed[0].ends_with(": yes")) << failed[0];

  // Each hand-over reports once, however its host ends.
  EXPECT_TRUE(ProcessEventsUntil([] { return quillon::testing::UnreapedChildren().empty(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(TakeLog(), std::vector<std::string>{});
}

// Dolphin's event loop must never wait for the host: with far more than a pipe buffer to
// hand over, triggering returns before the host reads a byte. The host reads only once the
// test, back from the trigger, allows it; otherwise it gives up waiting and says so.
TEST_F(DolphinModule, ChoosingNeverWaitsForTheHostToRead) {
  bundle->InstallHost(quillon::testing::kHostReadingOnGo);
  std::vector<QUrl> urls;
  for (const std::string& path : quillon::testing::LargeSelectionPaths()) urls.push_back(FileURL(path));
  const QList<QAction*> actions = plugin->actions(Selection(urls), nullptr);
  TakeLog();

  FindAction(actions, QStringLiteral("Quillon::compress10"))->trigger();
  std::ofstream(bundle->app() / "go").close();
  std::vector<std::string> seen;
  ProcessEventsUntil([&] {
    for (std::string& line : TakeLog()) seen.push_back(std::move(line));
    return !seen.empty();
  });
  EXPECT_EQ(seen, std::vector<std::string>{"Quillon handed conversion to host " + bundle->app().string() + ": yes"});
  const auto record = bundle->WaitForHostRecord();
  fs::remove(bundle->app() / "go");
  bundle->InstallHost();
  ASSERT_TRUE(record);
  const auto received = quillon::testing::ParseHostRecord(*record);
  EXPECT_EQ(received.arguments, (std::vector<std::string>{std::string(quillon::kURLsFromStdinOption), "go"}));
  ASSERT_EQ(received.urls.size(), 1u);
  const auto url = quillon::ReadURLComponents(received.urls[0]);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->items.size(), quillon::testing::kLargeSelectionSize + 1u);
}

}  // namespace

int main(int argc, char** argv) {
  // The menus are widgets, which need an application, but never a display: listing the
  // tests runs without the test's environment too. Qt 5's offscreen platform loses its
  // screens unfreed, which the leak checker reports; the minimal one draws nothing either.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "minimal");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
