// The command-line front run as a program, from a temporary application folder whose
// host is a stand-in script.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/prctl.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "action_url.h"
#include "action_url_items.h"
#include "unreaped_children.h"
#include "extension_test_support.h"
#include "host_launch_option.h"

namespace {

namespace fs = std::filesystem;
using quillon::CompressTarget;
using quillon::PathItem;
using quillon::TargetItem;
using quillon::testing::ParseHostRecord;
using quillon::testing::ProgramRun;
using quillon::testing::RunProgram;
using quillon::testing::StandInBundle;

// GoogleTest builds a new fixture for each test, so each has its own folder and host. TearDown
// runs before the bundle is destroyed, so hosts are waited for while their folder still exists.
class ExtensionFront : public ::testing::Test {
 protected:
  // The hosts the front starts outlive it: as a subreaper the test receives them, and
  // waits for them so that none outlives the test.
  void SetUp() override { ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
  void TearDown() override {
    for (const std::string& name : quillon::testing::ReapAllChildren(std::chrono::seconds(20))) {
      ADD_FAILURE() << name << " was still running";
    }
  }

  // The working folder is the bundle's root, so a relative argument such as "a.mov" stands for
  // root/a.mov.
  ProgramRun Front(const std::vector<std::string>& arguments) { return RunProgram(bundle.front(), arguments, bundle.root()); }

  // A failed hand-over logs the same text up to the colon and then a reason, so the failure tests
  // check that prefix and the absence of ": yes".
  std::string HandedOverLine() const { return "Quillon handed conversion to host " + bundle.app().string() + ": yes\n"; }

  StandInBundle bundle;
};

TEST_F(ExtensionFront, PrintsTheMenuTheSelectionWouldGet) {
  // None of these files exist, so the menu has to follow from the names alone. The unsupported
  // notes.txt does not suppress it, and the upper-case extension still counts.
  const ProgramRun mixed = Front({"menu", "a.mp3", "/elsewhere/b.WAV", "notes.txt"});
  EXPECT_EQ(mixed.status, 0);
  EXPECT_EQ(mixed.out, "Convert Audio To\u2026\n  MP3 [convertToMP3]\n  M4A [convertToM4A]\n  WAV [convertToWAV]\n");
  EXPECT_EQ(mixed.err, "Quillon requested menu kind: 0\n");

  const ProgramRun video = Front({"menu", "clip.MOV"});
  EXPECT_NE(video.out.find("Compress Video\n  Quick Compress [compressQuick]\n  \u2014\n  Under 10 MB [compress10]\n"),
            std::string::npos)
      << video.out;

  // A selection with nothing supported is no error: the output is empty and the status is 0.
  const ProgramRun none = Front({"menu", "notes.txt"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
}

// Relative paths are made absolute; a local file URI becomes its path; a remote URI is
// never handed over as a path.
TEST_F(ExtensionFront, ActionHandsAbsolutePathsToTheHost) {
  // Four of the seven files survive. The song is no video, and the sftp address and the file URI
  // naming a server are remote. "take:2.mov" must stay a relative path although its colon
  // resembles a URI scheme.
  const ProgramRun run = Front({"compress20", "clip one.mov", "song.mp3", "/abs/other.MKV", "sftp://host/share/far.mov",
                                "file://server/share/far.mov", "file:///abs/with%20space.mov", "take:2.mov"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, HandedOverLine());
  const auto record = bundle.WaitForHostRecord();
  ASSERT_TRUE(record);
  const auto received = ParseHostRecord(*record);
  EXPECT_EQ(received.arguments, std::vector<std::string>{std::string(quillon::kURLsFromStdinOption)});
  ASSERT_EQ(received.urls.size(), 1u);
  const auto url = quillon::ReadURLComponents(received.urls[0]);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host, quillon::WordOf(quillon::Operation::kCompress));
  // The order matters: the target comes first, then the paths as they were selected, with %20
  // decoded to a space.
  const std::vector<quillon::QueryItem> expected = {
      TargetItem(CompressTarget::k20),
      PathItem((bundle.root() / "clip one.mov").string()),
      PathItem("/abs/other.MKV"),
      PathItem("/abs/with space.mov"),
      PathItem((bundle.root() / "take:2.mov").string())};
  EXPECT_EQ(url->items, expected);
}

// The host must not come to the front: it gets no startup notification or activation
// token, even when the file manager that ran the front had one.
TEST_F(ExtensionFront, HostIsStartedWithoutActivation) {
  // This host records two environment variables in place of its arguments; the ARG prefix makes
  // ParseHostRecord return them as arguments. "${NAME-none}" gives "none" only for an unset
  // variable, so one that is merely emptied would fail the test.
  bundle.InstallHost(
      "#!/bin/sh\n"
      "record=\"$(dirname \"$0\")/../../host-record\"\n"
      "{ printf 'ARG %s\\n' \"${DESKTOP_STARTUP_ID-none}\" \"${XDG_ACTIVATION_TOKEN-none}\"; cat; } "
      "> \"$record.partial\" && mv \"$record.partial\" \"$record\"\n");
  // RunProgram passes no environment of its own, so the front inherits these from the test
  // process. They are unset right after the run to keep them from later tests.
  setenv("DESKTOP_STARTUP_ID", "files-1234", 1);
  setenv("XDG_ACTIVATION_TOKEN", "token-5678", 1);
  const ProgramRun run = Front({"compress10", "/v/a.mov"});
  unsetenv("DESKTOP_STARTUP_ID");
  unsetenv("XDG_ACTIVATION_TOKEN");
  EXPECT_EQ(run.status, 0) << run.err;
  const auto record = bundle.WaitForHostRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(ParseHostRecord(*record).arguments, (std::vector<std::string>{"none", "none"}));
}

TEST_F(ExtensionFront, FailuresAreReportedAndNothingIsOpened) {
  const ProgramRun unknown = Front({"compress30", "a.mov"});
  EXPECT_EQ(unknown.status, 64);
  EXPECT_NE(unknown.err.find("usage:"), std::string::npos);
  EXPECT_EQ(Front({}).status, 64);

  // The count of 3 covers the whole selection, before unsupported and remote files are dropped.
  // The remote file has a fitting extension but still does not count.
  const ProgramRun nothing = Front({"convertToWAV", "notes.txt", "folder", "smb://host/share/remote.wav"});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(nothing.err,
            "Quillon conversion requested: wav, selected: 3\nQuillon found no supported selected files\n");

  bundle.RemoveHost();
  // The file is supported, so the front gets as far as starting the host and fails only there.
  const ProgramRun noHost = Front({"compressQuick", "a.mov"});
  EXPECT_EQ(noHost.status, 1);
  EXPECT_TRUE(noHost.err.starts_with("Quillon handed conversion to host " + bundle.app().string() + ": "));
  EXPECT_EQ(noHost.err.find(": yes"), std::string::npos) << noHost.err;

  // A front outside an application folder finds no host.
  const fs::path loose = bundle.root() / "Products" / "QuillonExtension.appex" / "Contents" / "MacOS";
  fs::create_directories(loose);
  fs::copy_file(bundle.front(), loose / "QuillonExtension");
  const ProgramRun outside = RunProgram(loose / "QuillonExtension", {"compress10", "a.mov"}, bundle.root());
  EXPECT_EQ(outside.status, 1);
  EXPECT_EQ(outside.err, "Quillon could not resolve host app from " +
                             (bundle.root() / "Products" / "QuillonExtension.appex").string() + "\n");
  // A limit of zero does not wait, but it would still find a record that one of the runs above had
  // left.
  EXPECT_FALSE(bundle.WaitForHostRecord(std::chrono::seconds(0)));
}

TEST_F(ExtensionFront, HostThatStopsReadingIsReportedNotFatal) {
  bundle.InstallHost("#!/bin/sh\nexit 0\n");
  std::vector<std::string> arguments{"compress10"};
  // About 200 bytes times 5000 is roughly 1 MB, more than default pipe or socket buffers hold, so
  // the front is still writing when the host exits. Death by SIGPIPE would show as status -1
  // instead of 1.
  for (int i = 0; i < 5000; ++i) arguments.push_back("/v/" + std::string(190, 'x') + std::to_string(i) + ".mov");
  const ProgramRun run = Front(arguments);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.err.starts_with("Quillon handed conversion to host " + bundle.app().string() + ": ")) << run.err;
  EXPECT_EQ(run.err.find(": yes"), std::string::npos) << run.err;
}

// Far beyond what one command-line argument may hold (128 KiB): the URL travels on the
// host's standard input and must arrive whole.
TEST_F(ExtensionFront, FiveThousandLongPathsArriveWhole) {
  std::vector<std::string> arguments{"compress50"};
  std::vector<quillon::QueryItem> expected{TargetItem(CompressTarget::k50)};
  for (int i = 0; i < 5000; ++i) {
    // The characters &, #, %, + and = have meanings of their own in a URL, so a path survives only
    // if each is escaped and decoded correctly.
    std::string path = "/media/long & odd #" + std::to_string(i) + " %+=\u00e9 ";
    // Pads each path to 200 bytes. For i = 0 the text so far is 27 bytes, é taking two in UTF-8,
    // so 169 x's and the 4 bytes of ".mov" complete it.
    path += std::string(200 - path.size() - 4, 'x') + ".mov";
    EXPECT_EQ(path.size(), 200u);
    arguments.push_back(path);
    expected.push_back(PathItem(path));
  }
  const ProgramRun run = Front(arguments);
  EXPECT_EQ(run.status, 0) << run.err;
  const auto record = bundle.WaitForHostRecord();
  ASSERT_TRUE(record);
  const auto received = ParseHostRecord(*record);
  ASSERT_EQ(received.urls.size(), 1u);
  // The paths alone are 5000 times 200, or 1,000,000 bytes, so the scheme, item names and escapes
  // must push the URL above that.
  EXPECT_GT(received.urls[0].size(), 1'000'000u);
  const auto url = quillon::ReadURLComponents(received.urls[0]);
  ASSERT_TRUE(url);
  // Compared as a boolean, so a mismatch does not print two lists of 5001 items.
  EXPECT_TRUE(url->items == expected);
}

}  // namespace
