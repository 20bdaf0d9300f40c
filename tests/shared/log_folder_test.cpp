// The log folder rule and the way the log is named to the user.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "log_folder.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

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

// Missing folders come with mode 0700; one that exists keeps its mode.
TEST(LogFolder, MakeLogFolderCreatesMissingFoldersPrivateOnly) {
  char pattern[] = "/tmp/quillon-log-folder-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  fs::create_directory(root / "home");
  chmod((root / "home").c_str(), 0755);
  const fs::path folder = LogFolderFor(nullptr, (root / "home").string());

  EXPECT_TRUE(MakeLogFolder(folder));
  EXPECT_TRUE(MakeLogFolder(folder)) << "an existing folder is fine";
  const auto mode = [](const fs::path& path) {
    struct stat facts {};
    return stat(path.c_str(), &facts) == 0 ? facts.st_mode & 07777 : 0;
  };
  EXPECT_EQ(mode(root / "home"), 0755u);
  for (const fs::path& made : {root / "home/.local", root / "home/.local/state", folder}) {
    EXPECT_EQ(mode(made), 0700u) << made;
  }
  EXPECT_FALSE(fs::exists(root / "home/Library"));

  // A plain file where a folder should be leaves no room for the log.
  std::FILE* blocker = std::fopen((root / "blocked").c_str(), "w");
  ASSERT_NE(blocker, nullptr);
  std::fclose(blocker);
  EXPECT_FALSE(MakeLogFolder(root / "blocked/.local/state/quillon"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace quillon
