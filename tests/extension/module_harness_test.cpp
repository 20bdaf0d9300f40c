// Loads the GNOME Files module the way the file manager does (through a symbolic link,
// from a type module that calls its entry points) and drives its menu provider with
// file-info objects of our own.
#include <gio/gio.h>
extern "C" {
#include <nautilus-extension.h>
}

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "action_url.h"
#include "child_processes.h"
#include "extension_test_support.h"

namespace {

namespace fs = std::filesystem;
using quillon::testing::StandInBundle;

// --- The log, read through our own writer -------------------------------------------------

std::mutex logMutex;
std::vector<std::string> logLines;

GLogWriterOutput RecordLine(GLogLevelFlags, const GLogField* fields, gsize count, gpointer) {
  std::string domain;
  std::string message;
  for (gsize i = 0; i < count; ++i) {
    const std::string_view key = fields[i].key;
    const auto* value = static_cast<const char*>(fields[i].value);
    const std::string text = fields[i].length < 0 ? std::string(value) : std::string(value, fields[i].length);
    if (key == "GLIB_DOMAIN") domain = text;
    if (key == "MESSAGE") message = text;
  }
  if (domain == "Quillon") {
    std::lock_guard lock(logMutex);
    logLines.push_back(message);
  }
  return G_LOG_WRITER_HANDLED;
}

std::vector<std::string> TakeLog() {
  std::lock_guard lock(logMutex);
  return std::exchange(logLines, {});
}

// --- File-info objects of the harness ----------------------------------------------------

struct HarnessFileInfo {
  GObject parent_instance;
  char* uri;
};
struct HarnessFileInfoClass {
  GObjectClass parent_class;
};

char* HarnessGetURI(NautilusFileInfo* info) { return g_strdup(reinterpret_cast<HarnessFileInfo*>(info)->uri); }
GFile* HarnessGetLocation(NautilusFileInfo* info) {
  return g_file_new_for_uri(reinterpret_cast<HarnessFileInfo*>(info)->uri);
}
void HarnessFileInfoIfaceInit(NautilusFileInfoInterface* iface) {
  iface->get_uri = HarnessGetURI;
  iface->get_location = HarnessGetLocation;
}

G_DEFINE_TYPE_WITH_CODE(HarnessFileInfo, harness_file_info, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(NAUTILUS_TYPE_FILE_INFO, HarnessFileInfoIfaceInit))

void HarnessFinalize(GObject* object) {
  g_free(reinterpret_cast<HarnessFileInfo*>(object)->uri);
  G_OBJECT_CLASS(harness_file_info_parent_class)->finalize(object);
}
void harness_file_info_class_init(HarnessFileInfoClass* klass) { G_OBJECT_CLASS(klass)->finalize = HarnessFinalize; }
void harness_file_info_init(HarnessFileInfo*) {}

// A list of file infos as the file manager passes it; the caller frees it.
GList* FileInfos(const std::vector<std::string>& uris) {
  GList* files = nullptr;
  for (const std::string& uri : uris) {
    auto* info = static_cast<HarnessFileInfo*>(g_object_new(harness_file_info_get_type(), nullptr));
    info->uri = g_strdup(uri.c_str());
    files = g_list_append(files, info);
  }
  return files;
}

std::string FileURI(const std::string& path) {
  char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri;
  g_free(uri);
  return text;
}

// --- The type module the file manager would give -----------------------------------------

using InitializeFunction = void (*)(GTypeModule*);
using ListTypesFunction = void (*)(const GType**, int*);
InitializeFunction moduleInitialize = nullptr;

struct HarnessTypeModule {
  GTypeModule parent_instance;
};
struct HarnessTypeModuleClass {
  GTypeModuleClass parent_class;
};
G_DEFINE_TYPE(HarnessTypeModule, harness_type_module, G_TYPE_TYPE_MODULE)

gboolean HarnessLoad(GTypeModule* module) {
  moduleInitialize(module);
  return TRUE;
}
void HarnessUnload(GTypeModule*) {}
void harness_type_module_class_init(HarnessTypeModuleClass* klass) {
  G_TYPE_MODULE_CLASS(klass)->load = HarnessLoad;
  G_TYPE_MODULE_CLASS(klass)->unload = HarnessUnload;
}
void harness_type_module_init(HarnessTypeModule*) {}

// --- Menu trees as text -------------------------------------------------------------------

std::string StringProperty(GObject* object, const char* name) {
  char* value = nullptr;
  g_object_get(object, name, &value, nullptr);
  std::string text = value ? value : "";
  g_free(value);
  return text;
}

void AppendTree(GList* items, int level, std::string& text) {
  for (GList* node = items; node; node = node->next) {
    GObject* item = G_OBJECT(node->data);
    gboolean sensitive = TRUE;
    NautilusMenu* submenu = nullptr;
    g_object_get(item, "sensitive", &sensitive, "menu", &submenu, nullptr);
    text += std::string(2 * level, ' ') + StringProperty(item, "label") + (sensitive ? "" : " (insensitive)") + "\n";
    if (submenu) {
      GList* children = nautilus_menu_get_items(submenu);
      AppendTree(children, level + 1, text);
      nautilus_menu_item_list_free(children);
      g_object_unref(submenu);
    }
  }
}

NautilusMenuItem* FindItem(GList* items, const std::string& name) {
  for (GList* node = items; node; node = node->next) {
    auto* item = NAUTILUS_MENU_ITEM(node->data);
    if (StringProperty(G_OBJECT(item), "name") == name) return item;
    NautilusMenu* submenu = nullptr;
    g_object_get(item, "menu", &submenu, nullptr);
    if (!submenu) continue;
    GList* children = nautilus_menu_get_items(submenu);
    NautilusMenuItem* found = FindItem(children, name);
    if (found) g_object_ref(found);
    nautilus_menu_item_list_free(children);
    g_object_unref(submenu);
    if (found) {
      g_object_unref(found);  // still held by its menu
      return found;
    }
  }
  return nullptr;
}

// --- The fixture --------------------------------------------------------------------------

class ExtensionModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_log_set_writer_func(RecordLine, nullptr, nullptr);
    bundle = new StandInBundle();
    // The file manager loads modules through links in its extension folder.
    const fs::path link = bundle->root() / "extensions-4" / "libquillon-nautilus.so";
    fs::create_directories(link.parent_path());
    fs::create_symlink(bundle->module(), link);
    handle = dlopen(link.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    moduleInitialize = reinterpret_cast<InitializeFunction>(dlsym(handle, "nautilus_module_initialize"));
    auto listTypes = reinterpret_cast<ListTypesFunction>(dlsym(handle, "nautilus_module_list_types"));
    ASSERT_NE(moduleInitialize, nullptr);
    ASSERT_NE(listTypes, nullptr);
    ASSERT_NE(dlsym(handle, "nautilus_module_shutdown"), nullptr);

    typeModule = G_TYPE_MODULE(g_object_new(harness_type_module_get_type(), nullptr));
    ASSERT_TRUE(g_type_module_use(typeModule));
    const GType* types = nullptr;
    int count = 0;
    listTypes(&types, &count);
    ASSERT_EQ(count, 1);
    ASSERT_TRUE(g_type_is_a(types[0], NAUTILUS_TYPE_MENU_PROVIDER));
    provider = NAUTILUS_MENU_PROVIDER(g_object_new(types[0], nullptr));
    startUpLog = TakeLog();
  }

  static void TearDownTestSuite() {
    // GLib reaps the hosts the module started; none may outlive the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!quillon::testing::ChildProcesses().empty() && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(1000);
    }
    for (const auto& child : quillon::testing::ChildProcesses()) ADD_FAILURE() << child.command << " was still running";
    g_clear_object(&provider);
    // The module stays loaded, as in the file manager: its types cannot be unregistered.
    delete bundle;
    bundle = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(provider, nullptr);
    TakeLog();
  }

  // Runs the main loop until the completion line is logged.
  static std::vector<std::string> IterateUntilHandedOver() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<std::string> seen;
    while (std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(nullptr, FALSE);
      for (std::string& line : TakeLog()) seen.push_back(std::move(line));
      if (!seen.empty() && seen.back().starts_with("Quillon handed conversion to host")) break;
      g_usleep(1000);
    }
    return seen;
  }

  // Runs the main loop for a while and returns what was logged meanwhile.
  static std::vector<std::string> IterateFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(1000);
    }
    return TakeLog();
  }

  static inline StandInBundle* bundle = nullptr;
  static inline void* handle = nullptr;
  static inline GTypeModule* typeModule = nullptr;
  static inline NautilusMenuProvider* provider = nullptr;
  static inline std::vector<std::string> startUpLog;
};

TEST_F(ExtensionModule, ExportsOnlyItsEntryPointsAndLogsItsStartUp) {
  EXPECT_EQ(dlsym(handle, "_ZN7quillon15menuForMenuKindEmRKSt6vectorINS_12SelectedItemESaIS1_EE"), nullptr);
  ASSERT_EQ(startUpLog.size(), 2u);
  EXPECT_TRUE(startUpLog[0].starts_with("Quillon monitoring ")) << startUpLog[0];
  EXPECT_TRUE(startUpLog[0].ends_with(" directories")) << startUpLog[0];
  EXPECT_EQ(startUpLog[1], "Quillon extension initialized");
}

TEST_F(ExtensionModule, BuildsTheMenuTreeForSupportedSelections) {
  GList* files = FileInfos({FileURI("/m/a.mp4"), FileURI("/m/b.mp3"), FileURI("/m/notes.txt")});
  GList* items = nautilus_menu_provider_get_file_items(provider, files);
  std::string tree;
  AppendTree(items, 0, tree);
  EXPECT_EQ(tree,
            "Convert to Audio\u2026\n"
            "  MP3\n  M4A\n  WAV\n"
            "Compress Video\n"
            "  Quick Compress\n"
            "  \u2014 (insensitive)\n"
            "  Under 10 MB\n  Under 20 MB\n  Under 50 MB\n  Under 100 MB\n"
            "  Custom Size\u2026\n");
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"Quillon requested menu kind: 0"});
  nautilus_menu_item_list_free(items);
  g_list_free_full(files, g_object_unref);

  const std::vector<std::vector<std::string>> noMenu = {
      {FileURI("/m/notes.txt")}, {FileURI("/m/Folder")}, {}};
  for (const auto& uris : noMenu) {
    GList* none = FileInfos(uris);
    EXPECT_EQ(nautilus_menu_provider_get_file_items(provider, none), nullptr);
    g_list_free_full(none, g_object_unref);
  }
  EXPECT_EQ(TakeLog().size(), noMenu.size());

  GList* onlyAudio = FileInfos({FileURI("/m/a.mp3"), FileURI("/m/b.WAV")});
  GList* audioItems = nautilus_menu_provider_get_file_items(provider, onlyAudio);
  std::string audioTree;
  AppendTree(audioItems, 0, audioTree);
  EXPECT_EQ(audioTree, "Convert Audio To\u2026\n  MP3\n  M4A\n  WAV\n");
  nautilus_menu_item_list_free(audioItems);
  g_list_free_full(onlyAudio, g_object_unref);

  TakeLog();
  GList* folder = FileInfos({FileURI("/m")});
  EXPECT_EQ(nautilus_menu_provider_get_background_items(provider, NAUTILUS_FILE_INFO(folder->data)), nullptr);
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"Quillon requested menu kind: 1"});
  g_list_free_full(folder, g_object_unref);
}

TEST_F(ExtensionModule, ChosenItemHandsItsFilesOfTheMenuSelectionToTheHost) {
  const std::string odd = "/tmp/quillon dir/-clip one & two = #3 100% a+b \"q\" 'x'\n\u00dcber.MOV";
  GList* files = FileInfos({FileURI(odd), FileURI("/m/b.mp3"), FileURI("/m/notes.txt"), "sftp://host/share/c.mov"});
  GList* items = nautilus_menu_provider_get_file_items(provider, files);
  // The selection may change or go away before the user picks an item.
  g_list_free_full(files, g_object_unref);
  TakeLog();

  const std::string host = bundle->app().string();
  struct Case {
    const char* item;
    const char* operation;
    std::vector<quillon::QueryItem> query;
    std::vector<std::string> logBeforeHandOver;
  };
  const Case cases[] = {
      {"Quillon::compress10", "compress", {{"target", "10"}, {"path", odd}}, {}},
      {"Quillon::convertToMP3", "convert", {{"format", "mp3"}, {"path", odd}, {"path", "/m/b.mp3"}},
       {"Quillon conversion requested: mp3, selected: 4"}},
  };
  for (const Case& c : cases) {
    NautilusMenuItem* item = FindItem(items, c.item);
    ASSERT_NE(item, nullptr) << c.item;
    nautilus_menu_item_activate(item);
    std::vector<std::string> expectedLog = c.logBeforeHandOver;
    expectedLog.push_back("Quillon handed conversion to host " + host + ": yes");
    EXPECT_EQ(IterateUntilHandedOver(), expectedLog) << c.item;

    const auto record = bundle->WaitForHostRecord();
    ASSERT_TRUE(record) << c.item;
    const auto received = quillon::testing::ParseHostRecord(*record);
    EXPECT_EQ(received.arguments, std::vector<std::string>{"--urls-from-stdin"});
    ASSERT_EQ(received.urls.size(), 1u);
    const auto url = quillon::ReadURLComponents(received.urls[0]);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host, c.operation);
    EXPECT_EQ(url->items, c.query) << c.item;
    // The host has read everything and ends: nothing more is logged for this hand-over.
    EXPECT_EQ(IterateFor(std::chrono::milliseconds(300)), std::vector<std::string>{}) << c.item;
  }

  // A host that cannot be started leaves the reason in the completion line.
  bundle->RemoveHost();
  nautilus_menu_item_activate(FindItem(items, "Quillon::compress20"));
  std::vector<std::string> failed = IterateUntilHandedOver();
  for (std::string& line : IterateFor(std::chrono::milliseconds(300))) failed.push_back(std::move(line));
  bundle->InstallHost();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_TRUE(failed[0].starts_with("Quillon handed conversion to host " + host + ": ")) << failed[0];
  EXPECT_FALSE(failed[0].ends_with(": yes")) << failed[0];
  nautilus_menu_item_list_free(items);
}

// The file manager's main loop must never wait for the host: with far more than a socket
// buffer to hand over, choosing the item returns before the host reads a byte. The host
// reads only once the test, back from the choice, allows it; otherwise it gives up waiting
// and says so.
TEST_F(ExtensionModule, ChoosingNeverWaitsForTheHostToRead) {
  bundle->InstallHost(
      "#!/bin/sh\n"
      "app=\"$(dirname \"$0\")/../..\"\n"
      "n=0; while [ ! -e \"$app/go\" ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n + 1)); done\n"
      "if [ -e \"$app/go\" ]; then waited=go; else waited=timeout; fi\n"
      "{ printf 'ARG %s\\n' \"$@\" \"$waited\"; cat; } > \"$app/host-record.partial\" && "
      "mv \"$app/host-record.partial\" \"$app/host-record\"\n");
  std::vector<std::string> uris;
  for (int i = 0; i < 5000; ++i) uris.push_back(FileURI("/v/" + std::string(190, 'x') + std::to_string(i) + ".mov"));
  GList* files = FileInfos(uris);
  GList* items = nautilus_menu_provider_get_file_items(provider, files);
  g_list_free_full(files, g_object_unref);
  TakeLog();

  nautilus_menu_item_activate(FindItem(items, "Quillon::compress10"));
  std::ofstream(bundle->app() / "go").close();
  EXPECT_EQ(IterateUntilHandedOver(),
            std::vector<std::string>{"Quillon handed conversion to host " + bundle->app().string() + ": yes"});
  const auto record = bundle->WaitForHostRecord();
  fs::remove(bundle->app() / "go");
  bundle->InstallHost();
  nautilus_menu_item_list_free(items);
  ASSERT_TRUE(record);
  const auto received = quillon::testing::ParseHostRecord(*record);
  EXPECT_EQ(received.arguments, (std::vector<std::string>{"--urls-from-stdin", "go"}));
  ASSERT_EQ(received.urls.size(), 1u);
  const auto url = quillon::ReadURLComponents(received.urls[0]);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->items.size(), 5001u);
}

}  // namespace
