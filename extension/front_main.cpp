// QuillonExtension: the menu decisions and the hand-over to the host for file managers
// that run commands (Dolphin, Nemo, Thunar).
//   QuillonExtension menu FILE...     prints the menu the selection would get
//   QuillonExtension ACTION FILE...   does what choosing that item does (compress20, convertToMP3, ...)
#include <glib.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "action_dispatch.h"
#include "host_handover.h"
#include "menu_decisions.h"
#include "system_log.h"

namespace {

constexpr int kUsageError = 64;  // sysexits EX_USAGE

GLogWriterOutput WriteLineToStandardError(GLogLevelFlags, const GLogField* fields, gsize count, gpointer) {
  for (gsize i = 0; i < count; ++i) {
    if (std::string_view(fields[i].key) != "MESSAGE") continue;
    const auto* text = static_cast<const char*>(fields[i].value);
    if (fields[i].length < 0) {
      std::fprintf(stderr, "%s\n", text);
    } else {
      std::fprintf(stderr, "%.*s\n", static_cast<int>(fields[i].length), text);
    }
  }
  return G_LOG_WRITER_HANDLED;
}

int Usage() {
  std::string actions;
  for (const quillon::Action& action : quillon::AllActions()) actions += " " + std::string(action.name);
  std::fprintf(stderr, "usage: QuillonExtension menu FILE...\n       QuillonExtension ACTION FILE...\nactions:%s\n",
               actions.c_str());
  return kUsageError;
}

std::vector<quillon::SelectedItem> SelectionFromArguments(int argc, char** argv) {
  std::vector<quillon::SelectedItem> selection;
  std::error_code error;
  for (int i = 2; i < argc; ++i) {
    const std::filesystem::path absolute = std::filesystem::absolute(argv[i], error);
    selection.push_back({true, error ? std::string(argv[i]) : absolute.string()});
  }
  return selection;
}

std::string OwnBundle() {
  char* real = realpath("/proc/self/exe", nullptr);
  if (!real) return {};
  std::string bundle = quillon::ExtensionBundleForExecutable(real);
  free(real);
  return bundle;
}

int RunAction(const quillon::Action& action, const std::vector<quillon::SelectedItem>& selection) {
  const quillon::DispatchPlan plan = quillon::PlanAction(action, selection, OwnBundle());
  for (const std::string& line : plan.logLines) quillon::LogToSystem(line);
  if (!plan.handOver) return 1;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  bool finished = false;
  bool handedOver = false;
  quillon::StartHandOver(*plan.handOver, quillon::HostOutput::kDiscard, [&](bool ok) {
    finished = true;
    handedOver = ok;
    g_main_loop_quit(loop);
  });
  // A failed start finishes before the loop runs.
  if (!finished) g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return handedOver ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  g_log_set_writer_func(WriteLineToStandardError, nullptr, nullptr);
  if (argc < 2) return Usage();
  const std::string_view command = argv[1];
  const std::vector<quillon::SelectedItem> selection = SelectionFromArguments(argc, argv);
  if (command == "menu") {
    quillon::LogToSystem(quillon::MenuKindLogLine(quillon::kContextMenuKind));
    std::fputs(quillon::MenuListing(quillon::menuForMenuKind(quillon::kContextMenuKind, selection)).c_str(), stdout);
    return 0;
  }
  const quillon::Action* action = quillon::FindAction(command);
  if (!action) return Usage();
  return RunAction(*action, selection);
}
