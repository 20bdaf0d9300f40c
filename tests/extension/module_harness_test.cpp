// Loads each GLib file manager's module the way the file manager does (through a symbolic
// link in its extension folder, from a type module that calls its entry points) and drives
// its menu provider with file objects of our own.
#include <gtk/gtk.h>
extern "C" {
#include <libcaja-extension/caja-menu-provider.h>
#include <libnemo-extension/nemo-menu-provider.h>
#include <nautilus-extension.h>
#include <thunarx/thunarx.h>
}

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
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

// --- The log, read through our own writer -------------------------------------------------

std::mutex logMutex;
std::vector<std::string> logLines;

GLogWriterOutput RecordLine(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  std::string domain;
  std::string message;
  for (gsize i = 0; i < count; ++i) {
    const std::string_view key = fields[i].key;
    const auto* value = static_cast<const char*>(fields[i].value);
    const std::string text = fields[i].length < 0 ? std::string(value) : std::string(value, fields[i].length);
    if (key == "GLIB_DOMAIN") domain = text;
    if (key == "MESSAGE") message = text;
  }
  if (domain != "Quillon") return g_log_writer_default(level, fields, count, nullptr);
  std::lock_guard lock(logMutex);
  logLines.push_back(message);
  return G_LOG_WRITER_HANDLED;
}

// GLib takes one writer per process, however many file managers the tests load.
void InstallLogWriter() {
  static std::once_flag installed;
  std::call_once(installed, [] { g_log_set_writer_func(RecordLine, nullptr, nullptr); });
}

std::vector<std::string> TakeLog() {
  std::lock_guard lock(logMutex);
  return std::exchange(logLines, {});
}

// --- File objects of the harness: one type that every file manager's file-info interface
// accepts, and the location of a file on a network place --------------------------------------

// A file on a network place or phone as GIO gives it: not native, with a path only while it is
// mounted locally.
struct HarnessRemoteFile {
  GObject parent_instance;
  char* uri;
  char* localPath;  // none when not mounted locally
};
struct HarnessRemoteFileClass {
  GObjectClass parent_class;
};

GFile* NewRemoteFile(const char* uri, const char* localPath);

HarnessRemoteFile* AsRemote(GFile* file) { return reinterpret_cast<HarnessRemoteFile*>(file); }

void HarnessRemoteFileInit(GFileIface* iface) {
  iface->dup = [](GFile* file) { return NewRemoteFile(AsRemote(file)->uri, AsRemote(file)->localPath); };
  iface->hash = [](GFile* file) { return g_str_hash(AsRemote(file)->uri); };
  iface->equal = [](GFile* a, GFile* b) -> gboolean { return g_str_equal(AsRemote(a)->uri, AsRemote(b)->uri); };
  iface->is_native = [](GFile*) -> gboolean { return FALSE; };
  iface->get_uri = [](GFile* file) { return g_strdup(AsRemote(file)->uri); };
  iface->get_path = [](GFile* file) { return g_strdup(AsRemote(file)->localPath); };
}

G_DEFINE_TYPE_WITH_CODE(HarnessRemoteFile, harness_remote_file, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_FILE, HarnessRemoteFileInit))

void HarnessRemoteFinalize(GObject* object) {
  g_free(reinterpret_cast<HarnessRemoteFile*>(object)->uri);
  g_free(reinterpret_cast<HarnessRemoteFile*>(object)->localPath);
  G_OBJECT_CLASS(harness_remote_file_parent_class)->finalize(object);
}
void harness_remote_file_class_init(HarnessRemoteFileClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = HarnessRemoteFinalize;
}
void harness_remote_file_init(HarnessRemoteFile*) {}

GFile* NewRemoteFile(const char* uri, const char* localPath) {
  auto* file = static_cast<HarnessRemoteFile*>(g_object_new(harness_remote_file_get_type(), nullptr));
  file->uri = g_strdup(uri);
  file->localPath = g_strdup(localPath);
  return G_FILE(file);
}

struct HarnessFileInfo {
  GObject parent_instance;
  char* uri;
  gboolean remote;
  char* localPath;  // of a remote file; none when it has no local mount
};
struct HarnessFileInfoClass {
  GObjectClass parent_class;
};

char* HarnessURI(gpointer info) { return g_strdup(static_cast<HarnessFileInfo*>(info)->uri); }
GFile* HarnessLocation(gpointer info) {
  const auto* file = static_cast<HarnessFileInfo*>(info);
  return file->remote ? NewRemoteFile(file->uri, file->localPath) : g_file_new_for_uri(file->uri);
}

void NautilusFileInfoInit(NautilusFileInfoInterface* iface) {
  iface->get_uri = [](NautilusFileInfo* info) { return HarnessURI(info); };
  iface->get_location = [](NautilusFileInfo* info) { return HarnessLocation(info); };
}
void NemoFileInfoInit(NemoFileInfoInterface* iface) {
  iface->get_uri = [](NemoFileInfo* info) { return HarnessURI(info); };
  iface->get_location = [](NemoFileInfo* info) { return HarnessLocation(info); };
}
void CajaFileInfoInit(CajaFileInfoIface* iface) {
  iface->get_uri = [](CajaFileInfo* info) { return HarnessURI(info); };
  iface->get_location = [](CajaFileInfo* info) { return HarnessLocation(info); };
}
void ThunarxFileInfoInit(ThunarxFileInfoIface* iface) {
  iface->get_uri = [](ThunarxFileInfo* info) { return HarnessURI(info); };
  iface->get_location = [](ThunarxFileInfo* info) { return HarnessLocation(info); };
}

G_DEFINE_TYPE_WITH_CODE(HarnessFileInfo, harness_file_info, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(NAUTILUS_TYPE_FILE_INFO, NautilusFileInfoInit)
                        G_IMPLEMENT_INTERFACE(NEMO_TYPE_FILE_INFO, NemoFileInfoInit)
                        G_IMPLEMENT_INTERFACE(CAJA_TYPE_FILE_INFO, CajaFileInfoInit)
                        G_IMPLEMENT_INTERFACE(THUNARX_TYPE_FILE_INFO, ThunarxFileInfoInit))

void HarnessFinalize(GObject* object) {
  g_free(reinterpret_cast<HarnessFileInfo*>(object)->uri);
  g_free(reinterpret_cast<HarnessFileInfo*>(object)->localPath);
  G_OBJECT_CLASS(harness_file_info_parent_class)->finalize(object);
}
void harness_file_info_class_init(HarnessFileInfoClass* klass) { G_OBJECT_CLASS(klass)->finalize = HarnessFinalize; }
void harness_file_info_init(HarnessFileInfo*) {}

// A selected file: a local one by its URI, or a remote one.
struct HarnessFile {
  std::string uri;
  std::optional<quillon::testing::RemoteFile> remote;
};

HarnessFile Remote(const quillon::testing::RemoteFile& file) { return {file.uri, file}; }

// A list of file infos as the file manager passes it; the caller frees it.
GList* FileInfos(const std::vector<HarnessFile>& selection) {
  GList* files = nullptr;
  for (const HarnessFile& file : selection) {
    auto* info = static_cast<HarnessFileInfo*>(g_object_new(harness_file_info_get_type(), nullptr));
    info->uri = g_strdup(file.uri.c_str());
    info->remote = file.remote.has_value();
    if (file.remote && !file.remote->localPath.empty()) info->localPath = g_strdup(file.remote->localPath.c_str());
    files = g_list_append(files, info);
  }
  return files;
}

GList* FileInfos(const std::vector<std::string>& uris) {
  std::vector<HarnessFile> selection;
  for (const std::string& uri : uris) selection.push_back({uri, std::nullopt});
  return FileInfos(selection);
}

std::string FileURI(const std::string& path) {
  char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri;
  g_free(uri);
  return text;
}

// --- The type module the file manager would give ---------------------------------------
// Thunar hands its modules a provider plugin; the harness's type module is one too.

using InitializeFunction = void (*)(gpointer module);
using ListTypesFunction = void (*)(const GType**, int*);

struct HarnessTypeModule {
  GTypeModule parent_instance;
  InitializeFunction initialize;
};
struct HarnessTypeModuleClass {
  GTypeModuleClass parent_class;
};

void HarnessPluginInit(ThunarxProviderPluginIface* iface) {
  iface->get_resident = [](const ThunarxProviderPlugin*) -> gboolean { return TRUE; };
  iface->set_resident = [](ThunarxProviderPlugin*, gboolean) {};
  iface->register_type = [](ThunarxProviderPlugin* plugin, GType parent, const gchar* name, const GTypeInfo* info,
                            GTypeFlags flags) {
    return g_type_module_register_type(G_TYPE_MODULE(plugin), parent, name, info, flags);
  };
  iface->add_interface = [](ThunarxProviderPlugin* plugin, GType instance, GType interface,
                            const GInterfaceInfo* info) {
    g_type_module_add_interface(G_TYPE_MODULE(plugin), instance, interface, info);
  };
  iface->register_enum = [](ThunarxProviderPlugin* plugin, const gchar* name, const GEnumValue* values) {
    return g_type_module_register_enum(G_TYPE_MODULE(plugin), name, values);
  };
  iface->register_flags = [](ThunarxProviderPlugin* plugin, const gchar* name, const GFlagsValue* values) {
    return g_type_module_register_flags(G_TYPE_MODULE(plugin), name, values);
  };
}

G_DEFINE_TYPE_WITH_CODE(HarnessTypeModule, harness_type_module, G_TYPE_TYPE_MODULE,
                        G_IMPLEMENT_INTERFACE(THUNARX_TYPE_PROVIDER_PLUGIN, HarnessPluginInit))

gboolean HarnessLoad(GTypeModule* module) {
  reinterpret_cast<HarnessTypeModule*>(module)->initialize(module);
  return TRUE;
}
void HarnessUnload(GTypeModule*) {}
void harness_type_module_class_init(HarnessTypeModuleClass* klass) {
  G_TYPE_MODULE_CLASS(klass)->load = HarnessLoad;
  G_TYPE_MODULE_CLASS(klass)->unload = HarnessUnload;
  // The plugin interface's "resident" property; a loaded module stays loaded anyway.
  G_OBJECT_CLASS(klass)->get_property = [](GObject*, guint, GValue* value, GParamSpec*) {
    g_value_set_boolean(value, TRUE);
  };
  G_OBJECT_CLASS(klass)->set_property = [](GObject*, guint, const GValue*, GParamSpec*) {};
  g_object_class_override_property(G_OBJECT_CLASS(klass), 1, "resident");
}
void harness_type_module_init(HarnessTypeModule*) {}

// --- What differs between the file managers ------------------------------------------------

// A separator as the menu text shows it, for file managers whose API has none.
constexpr std::string_view kDashLine = "\u2014 (insensitive)";

struct Nautilus {
  static constexpr const char* kName = "Nautilus";
  static constexpr const char* kModule = "libquillon-nautilus.so";
  static constexpr const char* kEntryPoints[3] = {"nautilus_module_initialize", "nautilus_module_list_types",
                                                  "nautilus_module_shutdown"};
  static constexpr std::string_view kSeparatorLine = kDashLine;
  static GType ProviderInterface() { return NAUTILUS_TYPE_MENU_PROVIDER; }
  static GList* FileItems(GObject* provider, GList* files) {
    return nautilus_menu_provider_get_file_items(NAUTILUS_MENU_PROVIDER(provider), files);
  }
  static GList* BackgroundItems(GObject* provider, gpointer folder) {
    return nautilus_menu_provider_get_background_items(NAUTILUS_MENU_PROVIDER(provider), NAUTILUS_FILE_INFO(folder));
  }
  static GList* MenuItems(GObject* menu) { return nautilus_menu_get_items(NAUTILUS_MENU(menu)); }
};

struct Nemo {
  static constexpr const char* kName = "Nemo";
  static constexpr const char* kModule = "libquillon-nemo.so";
  static constexpr const char* kEntryPoints[3] = {"nemo_module_initialize", "nemo_module_list_types",
                                                  "nemo_module_shutdown"};
  static constexpr std::string_view kSeparatorLine = "(separator)";
  static GType ProviderInterface() { return NEMO_TYPE_MENU_PROVIDER; }
  static GList* FileItems(GObject* provider, GList* files) {
    return nemo_menu_provider_get_file_items(NEMO_MENU_PROVIDER(provider), nullptr, files);
  }
  static GList* BackgroundItems(GObject* provider, gpointer folder) {
    return nemo_menu_provider_get_background_items(NEMO_MENU_PROVIDER(provider), nullptr, NEMO_FILE_INFO(folder));
  }
  static GList* MenuItems(GObject* menu) { return nemo_menu_get_items(NEMO_MENU(menu)); }
};

struct Caja {
  static constexpr const char* kName = "Caja";
  static constexpr const char* kModule = "libquillon-caja.so";
  static constexpr const char* kEntryPoints[3] = {"caja_module_initialize", "caja_module_list_types",
                                                  "caja_module_shutdown"};
  static constexpr std::string_view kSeparatorLine = kDashLine;
  static GType ProviderInterface() { return CAJA_TYPE_MENU_PROVIDER; }
  static GList* FileItems(GObject* provider, GList* files) {
    return caja_menu_provider_get_file_items(CAJA_MENU_PROVIDER(provider), nullptr, files);
  }
  static GList* BackgroundItems(GObject* provider, gpointer folder) {
    return caja_menu_provider_get_background_items(CAJA_MENU_PROVIDER(provider), nullptr, CAJA_FILE_INFO(folder));
  }
  static GList* MenuItems(GObject* menu) { return caja_menu_get_items(CAJA_MENU(menu)); }
};

struct Thunar {
  static constexpr const char* kName = "Thunar";
  static constexpr const char* kModule = "libquillon-thunar.so";
  static constexpr const char* kEntryPoints[3] = {"thunar_extension_initialize", "thunar_extension_list_types",
                                                  "thunar_extension_shutdown"};
  // Thunar would let the dash be chosen: it shows no separator at all.
  static constexpr std::string_view kSeparatorLine = "";
  static GType ProviderInterface() { return THUNARX_TYPE_MENU_PROVIDER; }
  // Thunar's own calls insist on a window, which needs a display; the provider's methods
  // are asked directly and never look at the window.
  static GList* FileItems(GObject* provider, GList* files) {
    return THUNARX_MENU_PROVIDER_GET_IFACE(provider)->get_file_menu_items(THUNARX_MENU_PROVIDER(provider), nullptr,
                                                                          files);
  }
  static GList* BackgroundItems(GObject* provider, gpointer folder) {
    return THUNARX_MENU_PROVIDER_GET_IFACE(provider)->get_folder_menu_items(THUNARX_MENU_PROVIDER(provider), nullptr,
                                                                            THUNARX_FILE_INFO(folder));
  }
  static GList* MenuItems(GObject* menu) { return thunarx_menu_get_items(THUNARX_MENU(menu)); }
};

// --- Menu trees as text -------------------------------------------------------------------

std::string StringProperty(GObject* object, const char* name) {
  char* value = nullptr;
  g_object_get(object, name, &value, nullptr);
  std::string text = value ? value : "";
  g_free(value);
  return text;
}

bool IsSeparatorItem(GObject* item) {
  if (!g_object_class_find_property(G_OBJECT_GET_CLASS(item), "separator")) return false;
  gboolean separator = FALSE;
  g_object_get(item, "separator", &separator, nullptr);
  return separator;
}

// The submenu held by an item, or none; a new reference.
GObject* Submenu(GObject* item) {
  GObject* submenu = nullptr;
  g_object_get(item, "menu", &submenu, nullptr);
  return submenu;
}

template <class FileManager>
void AppendTree(GList* items, int level, std::string& text) {
  for (GList* node = items; node; node = node->next) {
    GObject* item = G_OBJECT(node->data);
    text += std::string(2 * level, ' ');
    if (IsSeparatorItem(item)) {
      text += "(separator)\n";
      continue;
    }
    gboolean sensitive = TRUE;
    g_object_get(item, "sensitive", &sensitive, nullptr);
    text += StringProperty(item, "label") + (sensitive ? "" : " (insensitive)") + "\n";
    if (GObject* submenu = Submenu(item)) {
      GList* children = FileManager::MenuItems(submenu);
      AppendTree<FileManager>(children, level + 1, text);
      g_list_free_full(children, g_object_unref);
      g_object_unref(submenu);
    }
  }
}

// The item of that name anywhere in the tree; still held by its menu.
template <class FileManager>
GObject* FindItem(GList* items, const std::string& name) {
  for (GList* node = items; node; node = node->next) {
    GObject* item = G_OBJECT(node->data);
    if (StringProperty(item, "name") == name) return item;
    GObject* submenu = Submenu(item);
    if (!submenu) continue;
    GList* children = FileManager::MenuItems(submenu);
    GObject* found = FindItem<FileManager>(children, name);
    g_list_free_full(children, g_object_unref);
    g_object_unref(submenu);
    if (found) return found;
  }
  return nullptr;
}

void Activate(GObject* item) { g_signal_emit_by_name(item, "activate"); }

// --- The fixture --------------------------------------------------------------------------

template <class FileManager>
class ExtensionModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InstallLogWriter();
    bundle = new StandInBundle();
    // The file manager loads modules through links in its extension folder.
    const fs::path link = bundle->root() / "extensions" / FileManager::kModule;
    fs::create_directories(link.parent_path());
    fs::create_symlink(bundle->module(FileManager::kModule), link);
    handle = dlopen(link.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto initialize = reinterpret_cast<InitializeFunction>(dlsym(handle, FileManager::kEntryPoints[0]));
    auto listTypes = reinterpret_cast<ListTypesFunction>(dlsym(handle, FileManager::kEntryPoints[1]));
    ASSERT_NE(initialize, nullptr);
    ASSERT_NE(listTypes, nullptr);
    ASSERT_NE(dlsym(handle, FileManager::kEntryPoints[2]), nullptr);

    auto* typeModule = static_cast<HarnessTypeModule*>(g_object_new(harness_type_module_get_type(), nullptr));
    typeModule->initialize = initialize;
    ASSERT_TRUE(g_type_module_use(G_TYPE_MODULE(typeModule)));
    const GType* types = nullptr;
    int count = 0;
    listTypes(&types, &count);
    ASSERT_EQ(count, 1);
    ASSERT_TRUE(g_type_is_a(types[0], FileManager::ProviderInterface()));
    provider = G_OBJECT(g_object_new(types[0], nullptr));
    startUpLog = TakeLog();
  }

  static void TearDownTestSuite() {
    // GLib reaps the hosts the module started; none may outlive the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!quillon::testing::UnreapedChildren().empty() && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(1000);
    }
    for (const auto& child : quillon::testing::UnreapedChildren()) ADD_FAILURE() << child.command << " was still running";
    g_clear_object(&provider);
    // The module stays loaded, as in the file manager: its types cannot be unregistered.
    delete bundle;
    bundle = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(provider, nullptr);
    TakeLog();
  }

  // The menu the module offers for these files, as text.
  static std::string MenuTree(const std::vector<HarnessFile>& selection) {
    GList* files = FileInfos(selection);
    GList* items = FileManager::FileItems(provider, files);
    std::string tree;
    AppendTree<FileManager>(items, 0, tree);
    g_list_free_full(items, g_object_unref);
    g_list_free_full(files, g_object_unref);
    return tree;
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

  // Runs the main loop until every host the module started has ended and been reaped and
  // nothing is left to dispatch: the module's last word on its hand-overs has come by then.
  // Returns what was logged meanwhile.
  static std::vector<std::string> IterateUntilSettled() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      const bool dispatched = g_main_context_iteration(nullptr, FALSE);
      if (!dispatched && quillon::testing::UnreapedChildren().empty() && !g_main_context_pending(nullptr)) break;
      if (!dispatched) g_usleep(1000);
    }
    EXPECT_TRUE(quillon::testing::UnreapedChildren().empty()) << "a host still runs";
    return TakeLog();
  }

  // Descriptors open in this process: a hand-over may leave none behind in the file manager.
  static std::size_t OpenDescriptors() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
  }

  static inline StandInBundle* bundle = nullptr;
  static inline void* handle = nullptr;
  static inline GObject* provider = nullptr;
  static inline std::vector<std::string> startUpLog;
};

using FileManagers = ::testing::Types<Nautilus, Nemo, Caja, Thunar>;
struct FileManagerNames {
  template <class T>
  static std::string GetName(int) {
    return T::kName;
  }
};
TYPED_TEST_SUITE(ExtensionModule, FileManagers, FileManagerNames);

TYPED_TEST(ExtensionModule, ExportsOnlyItsEntryPointsAndLogsItsStartUp) {
  EXPECT_EQ(dlsym(this->handle, "_ZN7quillon15MenuForMenuKindEmRKSt6vectorINS_12SelectedItemESaIS1_EE"), nullptr);
  const auto& log = this->startUpLog;
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[0].starts_with("Quillon monitoring ")) << log[0];
  EXPECT_TRUE(log[0].ends_with(" directories")) << log[0];
  EXPECT_EQ(log[1], "Quillon extension initialized");
}

TYPED_TEST(ExtensionModule, BuildsTheMenuTreeForSupportedSelections) {
  for (const auto& c : quillon::testing::MenuCases(TypeParam::kSeparatorLine)) {
    std::vector<HarnessFile> selection;
    for (const std::string& path : c.paths) selection.push_back({FileURI(path), std::nullopt});
    EXPECT_EQ(this->MenuTree(selection), c.tree) << ::testing::PrintToString(c.paths);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"Quillon requested menu kind: 0"});
  }

  GList* folder = FileInfos({FileURI("/m")});
  EXPECT_EQ(TypeParam::BackgroundItems(this->provider, folder->data), nullptr);
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"Quillon requested menu kind: 1"});
  g_list_free_full(folder, g_object_unref);
}

TYPED_TEST(ExtensionModule, RemoteFilesCountOnlyWithALocalPath) {
  for (const auto& c : quillon::testing::RemoteMenuCases(TypeParam::kSeparatorLine)) {
    std::vector<HarnessFile> selection;
    for (const auto& file : c.remote) selection.push_back(Remote(file));
    for (const std::string& path : c.paths) selection.push_back({FileURI(path), std::nullopt});
    EXPECT_EQ(this->MenuTree(selection), c.tree) << c.remote.front().uri << " and " << c.paths.size() << " more";
  }
}

TYPED_TEST(ExtensionModule, ChosenItemHandsItsFilesOfTheMenuSelectionToTheHost) {
  GList* files = FileInfos({{FileURI(quillon::testing::kOddPath), std::nullopt},
                            Remote(quillon::testing::kMountedVideo),
                            {FileURI("/m/b.mp3"), std::nullopt},
                            {FileURI("/m/notes.txt"), std::nullopt},
                            Remote(quillon::testing::kUnmountedVideo)});
  GList* items = TypeParam::FileItems(this->provider, files);
  // The selection may change or go away before the user picks an item.
  g_list_free_full(files, g_object_unref);
  TakeLog();

  const std::string host = this->bundle->app().string();
  std::optional<std::size_t> descriptors;
  for (const auto& c : quillon::testing::ChosenItemCases()) {
    GObject* item = FindItem<TypeParam>(items, c.item);
    ASSERT_NE(item, nullptr) << c.item;
    Activate(item);
    std::vector<std::string> expectedLog = c.logBeforeHandOver;
    expectedLog.push_back("Quillon handed conversion to host " + host + ": yes");
    EXPECT_EQ(this->IterateUntilHandedOver(), expectedLog) << c.item;

    const auto record = this->bundle->WaitForHostRecord();
    ASSERT_TRUE(record) << c.item;
    const auto received = quillon::testing::ParseHostRecord(*record);
    EXPECT_EQ(received.arguments, std::vector<std::string>{std::string(quillon::kURLsFromStdinOption)});
    ASSERT_EQ(received.urls.size(), 1u);
    const auto url = quillon::ReadURLComponents(received.urls[0]);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host, WordOf(c.operation));
    EXPECT_EQ(url->items, c.query) << c.item;
    // The host has read everything and ends: nothing more is logged for this hand-over.
    EXPECT_EQ(this->IterateUntilSettled(), std::vector<std::string>{}) << c.item;
    // The first hand-over may leave GLib's own machinery for child processes in place.
    if (!descriptors) descriptors = this->OpenDescriptors();
    EXPECT_EQ(this->OpenDescriptors(), *descriptors) << c.item;
  }

  // A host that cannot be started leaves the reason in the completion line, and nothing open.
  this->bundle->RemoveHost();
  Activate(FindItem<TypeParam>(items, "Quillon::compress20"));
  std::vector<std::string> failed = this->IterateUntilHandedOver();
  for (std::string& line : this->IterateUntilSettled()) failed.push_back(std::move(line));
  this->bundle->InstallHost();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_TRUE(failed[0].starts_with("Quillon handed conversion to host " + host + ": ")) << failed[0];
  EXPECT_FALSE(failed[0].ends_with(": yes")) << failed[0];
  EXPECT_EQ(this->OpenDescriptors(), descriptors);
  g_list_free_full(items, g_object_unref);
}

// The file manager's main loop must never wait for the host: with far more than a socket
// buffer to hand over, choosing the item returns before the host reads a byte. The host
// reads only once the test, back from the choice, allows it; otherwise it gives up waiting
// and says so.
TYPED_TEST(ExtensionModule, ChoosingNeverWaitsForTheHostToRead) {
  this->bundle->InstallHost(quillon::testing::kHostReadingOnGo);
  std::vector<std::string> uris;
  for (const std::string& path : quillon::testing::LargeSelectionPaths()) uris.push_back(FileURI(path));
  GList* files = FileInfos(uris);
  GList* items = TypeParam::FileItems(this->provider, files);
  g_list_free_full(files, g_object_unref);
  TakeLog();

  Activate(FindItem<TypeParam>(items, "Quillon::compress10"));
  std::ofstream(this->bundle->app() / "go").close();
  EXPECT_EQ(this->IterateUntilHandedOver(),
            std::vector<std::string>{"Quillon handed conversion to host " + this->bundle->app().string() + ": yes"});
  const auto record = this->bundle->WaitForHostRecord();
  fs::remove(this->bundle->app() / "go");
  this->bundle->InstallHost();
  g_list_free_full(items, g_object_unref);
  ASSERT_TRUE(record);
  const auto received = quillon::testing::ParseHostRecord(*record);
  EXPECT_EQ(received.arguments, (std::vector<std::string>{std::string(quillon::kURLsFromStdinOption), "go"}));
  ASSERT_EQ(received.urls.size(), 1u);
  const auto url = quillon::ReadURLComponents(received.urls[0]);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->items.size(), quillon::testing::kLargeSelectionSize + 1u);
}

}  // namespace
