// Starts real host processes from a copied bundle whose conversion script only
// records which host started it and with what.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

#include "action_url.h"
#include "action_vocabulary.h"
#include "single_instance.h"
#include "test_support.h"

namespace quillon {
namespace {

// One line per run: the host's pid, the script's pid, the last path. Each run then
// keeps its host busy until the test opens the gate.
constexpr const char* kRecordingScript = R"(#!/bin/sh
for path; do :; done
printf '%s %s %s\n' "$PPID" "$$" "$path" >> "$QUILLON_TEST_RECORD"
flock -s "$QUILLON_TEST_GATE" true
)";

// Mirrors one line of the recording script. The fields are read with >>, which splits at white
// space, so the test paths must contain none.
struct Record {
  long host = 0;
  long script = 0;
  std::string path;
};

// The padding goes before the path, so a long URL cut short on its way would lose its path and the
// record would show it.
std::string ConvertURL(const std::string& path, const std::string& padding = {}) {
  std::vector<QueryItem> items{{std::string(kFormatItem), std::string(WordOf(AudioFormat::kMP3))}};
  if (!padding.empty()) items.push_back({"pad", padding});
  items.push_back({std::string(kPathItem), path});
  return WriteActionURL(WordOf(Operation::kConvert), items);
}

// InstanceDir creates the folder with mode 0700 when it is missing, but does not repair one that
// exists with other permissions: it returns nothing instead.
TEST(InstanceDir, IsAFolderOnlyThisUserCanReach) {
  IsolatedHome home;
  const auto dir = home.runtime() / "quillon";
  const auto made = InstanceDir();
  ASSERT_EQ(made, dir);
  struct stat info {};
  ASSERT_EQ(stat(dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  chmod(dir.c_str(), 0755);
  EXPECT_FALSE(InstanceDir()) << "readable by others";
  std::filesystem::remove(dir);
  std::filesystem::create_directory_symlink(home.home(), dir);
  EXPECT_FALSE(InstanceDir()) << "a link to somewhere else";
  std::filesystem::remove(dir);

  // A Unix socket address on Linux holds 108 bytes of path, so this one 120-character name is
  // already too long.
  const auto deep = home.runtime() / std::string(120, 'd');
  std::filesystem::create_directories(deep);
  setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
  EXPECT_FALSE(InstanceDir()) << "too deep for a socket path";
}

// Each test starts copies of the host against a private home and reads from the record file which
// process ran which path. The gate stays shut until a test opens it, so a host that has started a
// script stays alive while others start, and the tests can rely on who is the primary.
class InstanceHandoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto macos = bundle.path() / "Quillon.app" / "Contents" / "MacOS";
    std::filesystem::create_directories(macos);
    host = macos / "Quillon";
    std::filesystem::copy_file(QUILLON_HOST_EXECUTABLE, host);
    WriteFile(macos.parent_path() / "Resources" / "convert_media.sh", kRecordingScript, true);
  }

  // Later inserts replace earlier ones: the inherited environment comes first, then the isolated
  // home, the test's own values, and last the record and gate paths the script needs. The returned
  // pointer is still owned by `processes`.
  QProcess* start(const QStringList& arguments, const std::string& input,
                  const std::map<QString, QString>& environment = {}) {
    auto* process = new QProcess;
    processes.emplace_back(process);
    auto env = QProcessEnvironment::systemEnvironment();
    // Tokens inherited from the desktop session running the tests would reach the host as if a
    // launcher had given them, and they decide whether a primary accepts a hand-over.
    env.remove("DESKTOP_STARTUP_ID");
    env.remove("XDG_ACTIVATION_TOKEN");
    for (const auto& [name, value] : home.environment()) env.insert(name, value);
    for (const auto& [name, value] : environment) env.insert(name, value);
    env.insert("QUILLON_TEST_RECORD", QString::fromStdString(record().string()));
    env.insert("QUILLON_TEST_GATE", QString::fromStdString(gate.path().string()));
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(QString::fromStdString(host.string()), arguments);
    EXPECT_TRUE(process->waitForStarted());
    process->write(input.data(), static_cast<qint64>(input.size()));
    // QProcess buffers the write and closes the channel only once everything is sent. Large input
    // therefore still flows while a later wait runs, and the host then sees its end.
    process->closeWriteChannel();
    return process;
  }

  // The state is checked first because waitForFinished returns false for a process that has
  // already ended.
  static bool Ended(QProcess* process, std::chrono::milliseconds timeout) {
    return process->state() == QProcess::NotRunning || process->waitForFinished(static_cast<int>(timeout.count()));
  }

  std::filesystem::path record() const { return bundle.path() / "record.txt"; }

  std::vector<Record> records() const {
    std::vector<Record> lines;
    std::istringstream in(ReadFile(record()));
    for (Record line; in >> line.host >> line.script >> line.path;) lines.push_back(line);
    return lines;
  }

  // Waits for at least `count` lines, so a test that must rule out extra runs checks the exact
  // number itself.
  bool awaitRecords(std::size_t count) {
    return RunUntil([&] { return records().size() >= count; }, 30s);
  }

  // The gate opens first: scripts still blocked on it would keep their hosts busy, and the waits
  // below would time out. This also covers tests that stop early at a failed assertion.
  void TearDown() override {
    gate.open();
    for (auto& process : processes) {
      EXPECT_TRUE(Ended(process.get(), 30s)) << "a host did not quit by itself";
      EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(process->exitCode(), 0);
    }
  }

  // The order matters. The gate's path comes from `bundle`, so `bundle` must be declared before
  // it. Members are destroyed in reverse, so the processes are gone before the folders they use
  // are removed.
  IsolatedHome home;
  TempDir bundle;
  testing::Gate gate{bundle.path() / "gate"};
  std::filesystem::path host;
  std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(InstanceHandoverTest, ASecondStartHandsItsURLsOverInOrderAndExits) {
  QProcess* primary = start({QString::fromStdString(ConvertURL("/p/1.wav"))}, "");
  ASSERT_TRUE(awaitRecords(1));

  // Command-line URLs first, then the lines of standard input, the last of them several MB long.
  const std::string padding(2'000'000, '%');  // three bytes each once escaped
  // Blank lines between URLs must be skipped, and the last URL has no newline, so the end of input
  // has to finish it. Its padding alone escapes to 6,000,000 bytes.
  const std::string input = "\n" + ConvertURL("/p/3.wav") + "\n\n" + ConvertURL("/p/4.wav", padding);
  QProcess* second = start({"--urls-from-stdin", QString::fromStdString(ConvertURL("/p/2.wav"))}, input);
  // The second start ends while the gate is still shut, so it cannot be waiting for a script of
  // its own.
  ASSERT_TRUE(Ended(second, 30s));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_EQ(primary->state(), QProcess::Running);

  ASSERT_TRUE(awaitRecords(4));
  auto lines = records();
  // Scripts run concurrently; their pids show the order in which the host started them.
  std::ranges::sort(lines, {}, &Record::script);
  const std::vector<std::string> expected{"/p/1.wav", "/p/2.wav", "/p/3.wav", "/p/4.wav"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].path, expected[i]);
    EXPECT_EQ(lines[i].host, primary->processId());
  }
  gate.open();
  EXPECT_TRUE(Ended(primary, 30s));
}

// No start waits for another, so whichever becomes the primary is left open: the records need only
// agree on one host.
TEST_F(InstanceHandoverTest, SimultaneousStartsGiveOneInstanceThatReceivesEveryURL) {
  constexpr int kStarts = 6;
  for (int i = 0; i < kStarts; ++i) start({"--urls-from-stdin"}, ConvertURL("/s/" + std::to_string(i) + ".wav"));
  // With the gate shut the winner cannot finish and quit between hand-overs, which would let a
  // later start become a second primary.
  ASSERT_TRUE(awaitRecords(kStarts));
  gate.open();
  for (auto& process : processes) ASSERT_TRUE(Ended(process.get(), 30s));
  const auto lines = records();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kStarts));
  // A set exposes a URL run twice in place of a lost one: six lines would then hold only five
  // different paths.
  std::set<std::string> paths;
  for (const Record& line : lines) {
    EXPECT_EQ(line.host, lines[0].host);
    paths.insert(line.path);
  }
  EXPECT_EQ(paths.size(), static_cast<std::size_t>(kStarts));
  for (auto& process : processes) EXPECT_EQ(process->exitCode(), 0);
}

TEST_F(InstanceHandoverTest, ASocketLeftByACrashedInstanceIsReplaced) {
  const auto instanceDir = home.runtime() / "quillon";
  // Created private from the start, since a folder that others can read is refused.
  ASSERT_EQ(mkdir(instanceDir.c_str(), 0700), 0);
  const auto socketPath = InstanceSocketPath(instanceDir);
  // Bound and closed without unlinking: what a killed instance leaves behind.
  const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socketPath.c_str());
  // bind creates the socket file and close leaves it there. With no listener behind it a
  // connection is refused, yet a new bind to the same path fails until the file is removed.
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(stale);

  QProcess* primary = start({QString::fromStdString(ConvertURL("/c/1.wav"))}, "");
  ASSERT_TRUE(awaitRecords(1));
  QProcess* second = start({QString::fromStdString(ConvertURL("/c/2.wav"))}, "");
  ASSERT_TRUE(awaitRecords(2));
  // The second start reaching the first shows that the primary replaced the stale file and is
  // listening there, not merely running.
  for (const Record& line : records()) EXPECT_EQ(line.host, primary->processId());
  ASSERT_TRUE(Ended(second, 30s));
}

TEST_F(InstanceHandoverTest, AnInstanceThatCannotListenLetsLaterStartsRunAtOnce) {
  const auto instanceDir = home.runtime() / "quillon";
  ASSERT_EQ(mkdir(instanceDir.c_str(), 0700), 0);
  // A folder where the socket belongs can neither be replaced nor bound.
  std::filesystem::create_directories(InstanceSocketPath(instanceDir) / "occupied");

  start({QString::fromStdString(ConvertURL("/l/1.wav"))}, "");
  // The script runs after the host has tried to listen.
  ASSERT_TRUE(awaitRecords(1));
  // No patience at all: the lock must be free now, with the first instance still running.
  const InstanceClaim claim = ClaimInstance(instanceDir, {ConvertURL("/l/2.wav")}, {}, 0ms);
  EXPECT_EQ(claim.outcome, InstanceClaim::Outcome::Primary);
  // The gate is still shut, so the first host is alive: it must have given the lock up, rather
  // than lost it by exiting.
  EXPECT_EQ(processes.front()->state(), QProcess::Running);
}

// The primary here is this test, holding the lock and serving the socket; the second
// start is the real host, started as a launcher starts it.
TEST_F(InstanceHandoverTest, ASecondStartHandsItsLaunchersTokenOverWithItsURLs) {
  const auto instanceDir = InstanceDir();
  ASSERT_TRUE(instanceDir);
  const InstanceClaim claim = ClaimInstance(*instanceDir, {}, {}, 0ms);
  ASSERT_EQ(claim.outcome, InstanceClaim::Outcome::Primary);
  InstanceServer server;
  ASSERT_TRUE(server.listen(InstanceSocketPath(*instanceDir)));
  // Filled from the signal while RunUntil processes events, with one entry for each hand-over.
  std::vector<std::pair<std::vector<std::string>, ActivationToken>> received;
  QObject::connect(&server, &InstanceServer::urlsReceived,
                   [&](const std::vector<std::string>& urls, const ActivationToken& activation) {
                     received.emplace_back(urls, activation);
                   });

  const std::string url = ConvertURL("/t/1.wav");
  struct Case {
    std::map<QString, QString> environment;
    ActivationToken expected;
  };
  // Both variables travel as separate fields: a missing one arrives empty, and a start with
  // neither still hands its URL over.
  const Case cases[] = {
      {{{"DESKTOP_STARTUP_ID", "files-7_TIME99"}, {"XDG_ACTIVATION_TOKEN", "wl-7"}}, {"files-7_TIME99", "wl-7"}},
      {{{"XDG_ACTIVATION_TOKEN", "wl-8"}}, {"", "wl-8"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    received.clear();
    QProcess second;
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove("DESKTOP_STARTUP_ID");
    env.remove("XDG_ACTIVATION_TOKEN");
    for (const auto& [name, value] : home.environment()) env.insert(name, value);
    for (const auto& [name, value] : c.environment) env.insert(name, value);
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(QString::fromStdString(host.string()), {QString::fromStdString(url)});
    ASSERT_TRUE(second.waitForStarted());
    // The server lives in this process and needs its event loop to answer. A blocking
    // waitForFinished would leave the second host without a reply.
    ASSERT_TRUE(RunUntil([&] { return !received.empty() && second.state() == QProcess::NotRunning; }, 30s));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, std::vector<std::string>{url});
    EXPECT_EQ(received[0].second, c.expected);
  }
}

// A primary takes a later start's URLs only with a token it can spend, here (no X display)
// none; the later start then runs them itself, where its token can be spent.
TEST_F(InstanceHandoverTest, ASecondStartWhoseTokenThePrimaryCannotSpendRunsOnItsOwn) {
  QProcess* primary = start({QString::fromStdString(ConvertURL("/r/1.wav"))}, "");
  ASSERT_TRUE(awaitRecords(1));
  const struct {
    const char* what;
    std::map<QString, QString> environment;
    bool handedOver;
  } cases[] = {
      {"no token", {}, true},
      {"an X11 startup id", {{"DESKTOP_STARTUP_ID", "files-9_TIME9"}}, false},
      {"an xdg-activation token", {{"XDG_ACTIVATION_TOKEN", "wl-9"}}, false},
  };
  // Counts the primary's own run, so the three cases use /r/2.wav to /r/4.wav and each waits for
  // one more line than the last.
  std::size_t runs = 1;
  for (const auto& c : cases) {
    const std::string path = "/r/" + std::to_string(++runs) + ".wav";
    QProcess* second = start({QString::fromStdString(ConvertURL(path))}, "", c.environment);
    ASSERT_TRUE(awaitRecords(runs)) << c.what;
    // The starts go one at a time, each awaited before the next, so the newest line belongs to
    // this case.
    const Record record = records().back();
    EXPECT_EQ(record.path, path) << c.what;
    // The two checks together name the one host that ran the script: the primary after a
    // hand-over, otherwise the second start itself.
    EXPECT_EQ(record.host == primary->processId(), c.handedOver) << c.what;
    EXPECT_EQ(record.host == second->processId(), !c.handedOver) << c.what;
  }
}

TEST_F(InstanceHandoverTest, AnotherUserCannotHandURLsOver) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  QProcess* primary = start({QString::fromStdString(ConvertURL("/u/1.wav"))}, "");
  ASSERT_TRUE(awaitRecords(1));
  const auto socketPath = InstanceSocketPath(home.runtime() / "quillon");
  const pid_t child = fork();
  if (child == 0) {
    // The group is changed first, because after setuid the process no longer has the right to
    // change it. Exit code 2 separates a failed switch of user from an accepted hand-over, which
    // gives 1.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    // _exit ends the child without running the fixture's destructors or exit handlers, which would
    // otherwise act on the folders and processes the parent still uses.
    _exit(HandOverURLs(socketPath, {ConvertURL("/u/2.wav")}, {}, 2s) == HandOverAnswer::kNone ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the hand-over must be refused";
  gate.open();
  EXPECT_TRUE(Ended(primary, 30s));
  // Counted after the primary has ended, so a run started late from the other user's URL would be
  // in the record too.
  EXPECT_EQ(records().size(), 1u);
}

}  // namespace
}  // namespace quillon
