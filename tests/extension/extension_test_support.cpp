#include "extension_test_support.h"

#include <glib.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace quillon::testing {

namespace fs = std::filesystem;

namespace {

constexpr char kRecord[] = "host-record";

// Arguments first, then standard input to its end; renamed into place so a reader never
// sees half a record.
constexpr char kStandInHost[] =
    "#!/bin/sh\n"
    "record=\"$(dirname \"$0\")/../../host-record\"\n"
    "{ printf 'ARG %s\\n' \"$@\"; cat; } > \"$record.partial\" && mv \"$record.partial\" \"$record\"\n";

fs::path ExtensionDir(const fs::path& app) {
  return app / "Contents/PlugIns/QuillonExtension.appex/Contents/MacOS";
}

}  // namespace

fs::path MakeTemporaryFolder() {
  std::string pattern = (fs::temp_directory_path() / "quillon-ext-XXXXXX").string();
  // mkdtemp replaces the X's in the buffer itself, so pattern holds the real folder name
  // afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

StandInBundle::StandInBundle() : root_(MakeTemporaryFolder()) {
  const fs::path built = QUILLON_BUILT_EXTENSION_DIR;
  fs::create_directories(ExtensionDir(app()));
  fs::create_directories(app() / "Contents/MacOS");
  for (const fs::directory_entry& entry : fs::directory_iterator(built)) {
    if (entry.is_regular_file()) fs::copy_file(entry.path(), ExtensionDir(app()) / entry.path().filename());
  }
  InstallHost();
}

StandInBundle::~StandInBundle() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

fs::path StandInBundle::module(const std::string& fileName) const { return ExtensionDir(app()) / fileName; }
fs::path StandInBundle::front() const { return ExtensionDir(app()) / "QuillonExtension"; }

void StandInBundle::InstallHost() { InstallHost(kStandInHost); }

void StandInBundle::InstallHost(const std::string& script) {
  const fs::path host = app() / "Contents/MacOS/Quillon";
  std::ofstream(host) << script;
  fs::permissions(host, fs::perms::owner_all);
}

void StandInBundle::RemoveHost() { fs::remove(app() / "Contents/MacOS/Quillon"); }

std::optional<std::string> StandInBundle::WaitForHostRecord(std::chrono::seconds limit) {
  const fs::path record = app() / kRecord;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The record is looked for before the clock, so a limit of zero still finds one that is already
  // there.
  while (!fs::exists(record)) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(record, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  fs::remove(record);
  return text.str();
}

HostRecord ParseHostRecord(const std::string& record) {
  HostRecord parsed;
  std::istringstream lines(record);
  for (std::string line; std::getline(lines, line);) {
    // "ARG --x" yields "--x". A host started without arguments still yields one empty argument,
    // because printf runs its format once.
    if (line.starts_with("ARG ")) {
      parsed.arguments.push_back(line.substr(4));
    } else {
      parsed.urls.push_back(line);
    }
  }
  return parsed;
}

ProgramRun RunProgram(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& folder) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint wait = 0;
  GError* error = nullptr;
  ProgramRun run;
  if (!g_spawn_sync(folder.c_str(), argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &wait,
                    &error)) {
    run.err = error->message;
    g_error_free(error);
    return run;
  }
  // The raw wait status is not the exit code: exit 64 arrives as 16384 and is decoded here.
  run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  run.out = out;
  run.err = err;
  g_free(out);
  g_free(err);
  return run;
}

}  // namespace quillon::testing
