// The log folder rule and the way the log is named to the user.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "log_folder.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// A new folder under the test's temporary folder, gone with all it holds at the end of the scope.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = ::testing::TempDir() + "quillon-log-folder-XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// An environment variable set or unset for the life of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedVariable() { saved_ ? setenv(name_, saved_->c_str(), 1) : unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// Every folder and file below `root`, relative to it.
std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) entries.insert(fs::relative(entry, root).string());
  return entries;
}

TEST(LogFolder, StateHomeWhenAbsoluteElseTheHomeFoldersDefault) {
  const struct {
    const char* stateHome;
    const char* folder;
  } cases[] = {
      {nullptr, "/home/u/.local/state/quillon"},
      {"", "/home/u/.local/state/quillon"},
      {"/var/state", "/var/state/quillon"},
      {"/home/u/state/", "/home/u/state/quillon"},
      // Relative values are ignored, as the base-directory rules ask.
      {"state", "/home/u/.local/state/quillon"},
      {"./state", "/home/u/.local/state/quillon"},
      {"~/state", "/home/u/.local/state/quillon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stateHome ? c.stateHome : "(unset)");
    EXPECT_EQ(LogFolderFor(c.stateHome, "/home/u"), fs::path(c.folder));
  }
}

TEST(LogFolder, PathWithTildeOnlyInsideTheHomeFolder) {
  const struct {
    const char* path;
    const char* home;
    const char* shown;
  } cases[] = {
      {"/home/u/.local/state/quillon/Vantrel Compression.log", "/home/u",
       "~/.local/state/quillon/Vantrel Compression.log"},
      {"/home/u/.local/state/quillon/a.log", "/home/u/", "~/.local/state/quillon/a.log"},
      {"/home/user2/.local/state/quillon/a.log", "/home/u", "/home/user2/.local/state/quillon/a.log"},
      {"/var/state/quillon/a.log", "/home/u", "/var/state/quillon/a.log"},
      {"/var/state/quillon/a.log", "/", "/var/state/quillon/a.log"},
      {"/home/u", "/home/u", "/home/u"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(PathWithTilde(c.path, c.home), c.shown);
  }
}

// Missing folders come with mode 0700; one that exists keeps its mode. The rule the programs
// follow, read from their environment, makes the log's folders in the home folder and nothing
// else there (no "Library/Logs", as on the platform the programs come from).
TEST(LogFolder, MakeLogFolderCreatesMissingFoldersPrivateOnly) {
  const ScratchFolder scratch;
  ASSERT_FALSE(scratch.path().empty());
  const fs::path home = scratch.path() / "home";
  fs::create_directory(home);
  chmod(home.c_str(), 0755);
  const ScopedVariable homeVariable("HOME", home.c_str());
  const ScopedVariable stateHome("XDG_STATE_HOME", nullptr);
  const fs::path folder = LogFolder();
  // Checked first, so that a wrong rule makes nothing outside the scratch folder.
  ASSERT_EQ(folder, home / ".local/state/quillon");

  EXPECT_TRUE(MakeLogFolder(folder));
  EXPECT_TRUE(MakeLogFolder(folder)) << "an existing folder is fine";
  const auto mode = [](const fs::path& path) {
    struct stat facts {};
    return stat(path.c_str(), &facts) == 0 ? facts.st_mode & 07777 : 0;
  };
  EXPECT_EQ(mode(home), 0755u);
  for (const fs::path& made : {home / ".local", home / ".local/state", folder}) {
    EXPECT_EQ(mode(made), 0700u) << made;
  }
  EXPECT_EQ(Tree(home), (std::set<std::string>{".local", ".local/state", ".local/state/quillon"}));

  // A plain file where a folder should be leaves no room for the log.
  std::FILE* blocker = std::fopen((scratch.path() / "blocked").c_str(), "w");
  ASSERT_NE(blocker, nullptr);
  std::fclose(blocker);
  EXPECT_FALSE(MakeLogFolder(scratch.path() / "blocked/.local/state/quillon"));
}

}  // namespace
}  // namespace quillon
