// The whole chain with the real programs: the front as a file manager runs it, the real
// host (offscreen, in a private home and runtime folder), the real worker and conversion
// script, down to the files left beside the inputs.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "unreaped_children.h"
#include "extension_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillon::testing::UnreapedChild;
using quillon::testing::UnreapedChildren;
using quillon::testing::ReapAllChildren;
using quillon::testing::MakeTemporaryFolder;
using quillon::testing::ProgramRun;
using quillon::testing::RunProgram;

const fs::path kBundle = QUILLON_BUNDLE;
const fs::path kFront = fs::path(QUILLON_EXTENSION_DIR) / "QuillonExtension";

bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// The host becomes a child of the test when the front that started it exits, since the
// test is a subreaper.
std::optional<pid_t> Host() {
  for (const UnreapedChild& child : UnreapedChildren()) {
    if (child.command == "Quillon") return child.pid;
  }
  return std::nullopt;
}

bool Reaped(pid_t pid, std::chrono::seconds limit) {
  return WaitFor([pid] { return waitpid(pid, nullptr, WNOHANG) == pid; }, limit);
}

class ExtensionChain : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    work = MakeTemporaryFolder();
    media = work / "media folder";
    fs::create_directories(work / "home");
    fs::create_directories(media);
    fs::create_directories(work / "run");
    chmod((work / "run").c_str(), 0700);
    for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM", "XDG_STATE_HOME"}) {
      const char* value = getenv(name);
      saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("HOME", (work / "home").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (work / "run").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The logs follow the private home.
    unsetenv("XDG_STATE_HOME");
  }

  void TearDown() override {
    // Nothing of the chain may outlive the test, nor what an ending host hands down.
    for (const std::string& name : ReapAllChildren(20s)) ADD_FAILURE() << name << " was still running";
    for (const auto& [name, value] : saved) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
  }

  void MakeMedia(const fs::path& path, const std::vector<std::string>& sources) {
    std::vector<std::string> arguments{"-v", "error", "-y"};
    for (const std::string& source : sources) {
      arguments.insert(arguments.end(), {"-f", "lavfi", "-i", source});
    }
    arguments.insert(arguments.end(), {"-shortest", path.string()});
    const ProgramRun run = RunProgram(QUILLON_FFMPEG, arguments, work);
    ASSERT_EQ(run.status, 0) << run.err;
  }

  void ExpectHandedOver(const ProgramRun& run) {
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string completion = "Quillon handed conversion to host " + kBundle.string() + ": yes\n";
    EXPECT_TRUE(run.err.ends_with(completion)) << run.err;
  }

  fs::path work;
  fs::path media;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(ExtensionChain, CompressChoiceLeavesTheCompressedVideoBesideTheClip) {
  // A QuickTime file is never skipped as already fitting, so the worker really encodes.
  const fs::path clip = media / "clip one.mov";
  MakeMedia(clip, {"testsrc2=size=160x120:rate=15:duration=2", "sine=frequency=440:duration=2"});
  ExpectHandedOver(RunProgram(kFront, {"compress10", clip.string()}, media));

  // The worker reserves the name with an empty file and renames the finished output over it.
  const fs::path output = media / "clip one_under-10MB.mp4";
  std::error_code error;
  EXPECT_TRUE(WaitFor([&] { return fs::file_size(output, error) > 0 && !error; }, 180s)) << "no " << output;
  EXPECT_TRUE(fs::exists(clip)) << "the original stays";

  // The compression window stays open until the user closes it: stand in for the user.
  const auto host = Host();
  ASSERT_TRUE(host) << "the host should still show its window";
  kill(*host, SIGTERM);
  EXPECT_TRUE(Reaped(*host, 20s));
}

TEST_F(ExtensionChain, ConvertChoiceLeavesAnMP3AndTheHostQuitsByItself) {
  const fs::path tone = media / "tone & co.wav";
  MakeMedia(tone, {"sine=frequency=440:duration=1"});
  ExpectHandedOver(RunProgram(kFront, {"convertToMP3", tone.string()}, media));

  const auto host = Host();
  ASSERT_TRUE(host) << "the host should be converting";
  EXPECT_TRUE(Reaped(*host, 60s)) << "the host should quit once the conversion has ended";
  EXPECT_TRUE(fs::exists(media / "tone & co.mp3"));
}

// 5,000 paths of 200 characters go from the front through the host's standard input to
// the conversion script, whose log names every one of them.
TEST_F(ExtensionChain, FiveThousandLongPathsReachTheHostWhole) {
  std::vector<std::string> arguments{"convertToWAV"};
  for (int i = 0; i < 5000; ++i) {
    std::string path = (media / ("gone & #" + std::to_string(i) + " %+= \u00e9 ")).string();
    path += std::string(200 - path.size() - 4, 'x') + ".mp3";
    arguments.push_back(path);
  }
  ExpectHandedOver(RunProgram(kFront, arguments, media));
  const auto host = Host();
  ASSERT_TRUE(host);
  EXPECT_TRUE(Reaped(*host, 120s));

  std::ifstream log(work / "home/.local/state/quillon/Quillon.log");
  std::string text((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(text.find("converting 5000 file(s) to wav"), std::string::npos);
  std::size_t at = 0;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    at = text.find("Failed: " + arguments[i] + ": cannot be read\n", at);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << arguments[i];
  }
}

}  // namespace
