// QuillonExtension: the menu decisions and the hand-over to the host for scripts and for
// file managers without a module of their own, which run commands.
//   QuillonExtension menu FILE...     prints the menu the selection would get
//   QuillonExtension ACTION FILE...   does what choosing that item does (compress20, convertToMP3, ...)
// FILE is a path or a URI; only paths and file URIs of this machine are handed over.
#include <gio/gio.h>
#include <stdlib.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "chosen_action.h"
#include "exit_statuses.h"
#include "menu_decisions.h"
#include "system_log.h"
#include "translation.h"

namespace {

std::string_view FieldText(const GLogField& field) {
  const auto* text = static_cast<const char*>(field.value);
  return field.length < 0 ? std::string_view(text) : std::string_view(text, static_cast<std::size_t>(field.length));
}

// Our lines as they stand, one per line; GLib's own messages (GIO's debug lines among
// them) take GLib's usual way, which shows debug lines only on request.
GLogWriterOutput WriteLineToStandardError(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
  std::string_view domain;
  std::string_view message;
  for (gsize i = 0; i < count; ++i) {
    const std::string_view key = fields[i].key;
    if (key == "GLIB_DOMAIN") domain = FieldText(fields[i]);
    if (key == "MESSAGE") message = FieldText(fields[i]);
  }
  if (domain != "Quillon") return g_log_writer_default(level, fields, count, data);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  return G_LOG_WRITER_HANDLED;
}

int Usage() {
  std::string actions;
  for (const quillon::Action& action : quillon::AllActions()) actions += " " + std::string(action.name);
  std::fprintf(stderr, "usage: QuillonExtension menu FILE...\n       QuillonExtension ACTION FILE...\nactions:%s\n",
               actions.c_str());
  return quillon::kExitUsage;
}

// "scheme://..." or "file:...": a relative path such as "a:b.mov" stays a path.
bool IsURI(const char* argument) {
  const char* scheme = g_uri_peek_scheme(argument);
  if (!scheme) return false;
  const std::string_view rest = std::string_view(argument).substr(std::strlen(scheme) + 1);
  return rest.starts_with("//") || std::string_view(scheme) == "file";
}

// A file manager that is given URIs may pass remote ones: only a file URI of this machine
// becomes a path; any other stays a non-file item, never handed to the host as a path.
quillon::SelectedItem ItemForArgument(const char* argument) {
  if (IsURI(argument)) {
    g_autofree char* host = nullptr;
    g_autofree char* path = g_filename_from_uri(argument, &host, nullptr);
    const bool local = path && (!host || std::string_view(host) == "localhost");
    return {local, local ? std::string(path) : std::string(argument)};
  }
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(argument, error);
  return {true, error ? std::string(argument) : absolute.string()};
}

std::vector<quillon::SelectedItem> SelectionFromArguments(int argc, char** argv) {
  std::vector<quillon::SelectedItem> selection;
  for (int i = 2; i < argc; ++i) selection.push_back(ItemForArgument(argv[i]));
  return selection;
}

std::string OwnBundle() {
  g_autofree char* real = realpath("/proc/self/exe", nullptr);  // GLib frees with the system's free
  if (!real) return {};
  return quillon::ExtensionBundleForExecutable(real);
}

int RunAction(const quillon::Action& action, const std::vector<quillon::SelectedItem>& selection) {
  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  bool finished = false;
  bool handedOver = false;
  const bool started =
      quillon::RunChosenAction(action, selection, quillon::ActivationToken{}, OwnBundle(), quillon::HostOutput::kDiscard, [&](bool ok) {
        finished = true;
        handedOver = ok;
        g_main_loop_quit(loop);
      });
  if (!started) return quillon::kExitFailure;
  // A failed start finishes before the loop runs.
  if (!finished) g_main_loop_run(loop);
  return handedOver ? quillon::kExitSuccess : quillon::kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  g_log_set_writer_func(WriteLineToStandardError, nullptr, nullptr);
  std::setlocale(LC_ALL, "");
  if (const auto host = quillon::HostApplicationPathForBundle(OwnBundle())) {
    quillon::BindCatalog(quillon::CatalogFolderForHost(*host));
  }
  if (argc < 2) return Usage();
  const std::string_view command = argv[1];
  const std::vector<quillon::SelectedItem> selection = SelectionFromArguments(argc, argv);
  if (command == "menu") {
    quillon::LogToSystem(quillon::MenuKindLogLine(quillon::kContextMenuKind));
    std::fputs(quillon::MenuListing(quillon::MenuForMenuKind(quillon::kContextMenuKind, selection)).c_str(), stdout);
    return 0;
  }
  const quillon::Action* action = quillon::FindAction(command);
  if (!action) return Usage();
  return RunAction(*action, selection);
}
