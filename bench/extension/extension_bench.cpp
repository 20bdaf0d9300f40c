// Figures for the extension: the menu decision for 10,000 selected items, and the time
// from choosing an action on 5,000 paths of 200 characters until a stand-in host has
// read the whole action URL; with the real host, until its first start has its worker
// running, step by step, and until a second start has handed the whole URL to the
// running instance and exited. Goals: menu under 5 ms, hand-over under 1 s, worker
// running within 0.1 s.
#include <glib.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "action_dispatch.h"
#include "unreaped_children.h"
#include "host_handover.h"
#include "log_folder.h"
#include "menu_decisions.h"
#include "unique_fd.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// CPU seconds of the children this process has reaped, which load on the machine inflates
// far less than wall-clock time.
double ChildrenCpuSeconds() {
  // The kernel adds a child's time to this total only once the child has ended and been waited
  // for, so a running host counts for nothing yet. The total only grows, which is why a caller
  // subtracts a reading taken before the start.
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Takes its own copy, because sorting would otherwise disturb the caller's order of runs. The list
// must not be empty. With an odd count the result is a run that was really measured: index 25 of
// 51 or index 2 of 5. With an even count it is the upper of the two middle values.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double WallSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Gives each item a distinct path of exactly 200 characters. For item 0 and "mov" the part before
// the filling has 31 characters, so 200 - 31 - 3 - 1 = 165 times 'x' follow, then the dot and the
// extension. The subtraction is unsigned, so the start of the path and the extension must together
// stay below 200.
std::vector<quillon::SelectedItem> Selection(std::size_t count, const std::string& extension) {
  std::vector<quillon::SelectedItem> items;
  for (std::size_t i = 0; i < count; ++i) {
    std::string path = "/home/someone/Videos/holiday " + std::to_string(i) + " ";
    path += std::string(200 - path.size() - extension.size() - 1, 'x') + "." + extension;
    items.push_back({true, path});
  }
  return items;
}

double MenuMilliseconds(const std::vector<quillon::SelectedItem>& selection) {
  std::vector<double> runs;
  for (int i = 0; i < 51; ++i) {
    const auto start = Clock::now();
    const auto menu = quillon::MenuForMenuKind(quillon::kContextMenuKind, selection);
    const auto end = Clock::now();
    // The check comes after the second clock reading and so is not part of the figure. A menu of
    // more than two entries ends the benchmark.
    if (menu.size() > 2) std::abort();
    runs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  return Median(runs);
}

// Both times count from the same moment, before the action is planned, so building the URL is part
// of each. They are independent of each other: the host may finish reading before or after the
// completion is reported.
struct HandOverFigures {
  double untilCompletion;  // seconds until the completion line
  double untilHostHasAll;  // seconds until the host has read the last byte
  unsigned long long bytes;
};

HandOverFigures HandOverOnce(const std::vector<quillon::SelectedItem>& selection, const std::string& bundle,
                             const fs::path& record) {
  // A record left by the previous round would end the wait for the file at once and yield the old
  // round's time.
  fs::remove(record);
  const double start = WallSeconds();
  const quillon::DispatchPlan plan = quillon::PlanAction(*quillon::FindAction("compress10"), selection, bundle);
  if (!plan.handOver) std::abort();
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  bool finished = false;
  double completed = 0;
  // The callback writes to locals by reference, so this function must not return before it has
  // run; the main loop below sees to that.
  quillon::StartHandOver(*plan.handOver, quillon::HostOutput::kInherit, [&](bool ok) {
    if (!ok) std::abort();
    finished = true;
    completed = WallSeconds();
    g_main_loop_quit(loop);
  });
  // The callback may already have run inside StartHandOver. A quit that comes before the loop runs
  // is lost, and running the loop then would block for good, hence the flag.
  if (!finished) g_main_loop_run(loop);
  g_main_loop_unref(loop);
  while (!fs::exists(record)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  long long seconds = 0;
  long nanoseconds = 0;
  unsigned long long bytes = 0;
  std::ifstream(record) >> seconds >> nanoseconds >> bytes;
  const double hostDone = static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1e9;
  return {completed - start, hostDone - start, bytes};
}

// Host processes started by this one (GLib reaps them once they exit).
std::vector<pid_t> HostChildren() {
  std::vector<pid_t> hosts;
  for (const quillon::testing::UnreapedChild& child : quillon::testing::UnreapedChildren()) {
    // An exited host stays in the list as 'Z' until it is reaped; leaving it out makes the waits
    // below end when the host ends.
    if (child.command == "Quillon" && child.state != 'Z') hosts.push_back(child.pid);
  }
  return hosts;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit);

// No host of the benchmark outlives it, whichever way the measurement ended.
void StopHosts() {
  // SIGTERM comes first and gives the hosts up to 20 s to end by themselves. The list is then read
  // afresh, so SIGKILL goes only to those still running, with another 5 s for them to disappear.
  for (const pid_t host : HostChildren()) kill(host, SIGTERM);
  if (!WaitUntil([] { return HostChildren().empty(); }, std::chrono::seconds(20))) {
    for (const pid_t host : HostChildren()) kill(host, SIGKILL);
    WaitUntil([] { return HostChildren().empty(); }, std::chrono::seconds(5));
  }
}

// Returns once the hand-over is reported complete, which says nothing about the host having exited
// or started its work. Callers watch for that separately with WaitUntil.
void StartAndWait(const quillon::HandOver& handOver) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  bool finished = false;
  quillon::StartHandOver(handOver, quillon::HostOutput::kDiscard, [&](bool ok) {
    if (!ok) std::abort();
    finished = true;
    g_main_loop_quit(loop);
  });
  if (!finished) g_main_loop_run(loop);
  g_main_loop_unref(loop);
}

// Tests the condition before the deadline, so one that already holds succeeds whatever the limit.
// A condition that is slow to evaluate can overrun the limit, as the deadline is looked at only
// between two evaluations.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    // Without this GLib would get no chance to dispatch its child watches while the benchmark
    // waits, and exited hosts would stay unreaped. FALSE keeps the call from blocking, so the
    // condition is tested again after about half a millisecond.
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

// Points on the way from the choice to the running worker that the host leaves in the file
// system, seen through inotify: no hook in the host itself.
struct Step {
  const char* what;
  fs::path folder;
  std::string name;
  // An inotify mask; one matching bit is enough, so a file may count whether it was created in
  // place or renamed into it.
  std::uint32_t events;
};

// Seconds from `start` until each step's event, in the steps' order; none when one did not
// come within the limit.
std::optional<std::vector<double>> WatchSteps(const std::vector<Step>& steps, double start,
                                              const std::function<void()>& choose) {
  // Non-blocking, so that the reading loop below ends when the queue is empty instead of stalling
  // the wait. Close-on-exec keeps the descriptor out of the hosts started meanwhile.
  const quillon::UniqueFd watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!watch.valid()) return std::nullopt;
  std::map<int, fs::path> folders;
  for (const Step& step : steps) {
    // Steps may share a folder. inotify then returns the same descriptor and replaces its earlier
    // mask, so every call asks for the full set of events and the step's own mask is applied
    // later. The folder must exist already, or the whole measurement is given up.
    const int id = inotify_add_watch(watch.get(), step.folder.c_str(), IN_OPEN | IN_CREATE | IN_MOVED_TO);
    if (id < 0) return std::nullopt;
    folders[id] = step.folder;
  }
  std::vector<double> seen(steps.size(), -1);
  // The action is chosen only after all watches are in place; an event before that would go unseen
  // and its step would never be marked.
  choose();
  const bool all = WaitUntil(
      [&] {
        alignas(inotify_event) char buffer[1 << 14];
        for (ssize_t got; (got = read(watch.get(), buffer, sizeof buffer)) > 0;) {
          // One reading serves the whole batch: the times are those at which the events were read,
          // not those at which they happened.
          const double now = WallSeconds();
          for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            const std::string name = event->len ? event->name : "";
            for (std::size_t i = 0; i < steps.size(); ++i) {
              // Only the first matching event counts for a step, since a later one finds a time of
              // zero or more. Comparing the folder as well keeps equal names in different folders
              // apart.
              if (seen[i] < 0 && folders[event->wd] == steps[i].folder && name == steps[i].name &&
                  (event->mask & steps[i].events)) {
                seen[i] = now - start;
              }
            }
            // Records vary in length: each header is followed by a name field of len bytes,
            // padding included, or none for an event on the folder itself.
            at += sizeof(inotify_event) + event->len;
          }
        }
        return std::none_of(seen.begin(), seen.end(), [](double t) { return t < 0; });
      },
      std::chrono::seconds(60));
  if (!all) return std::nullopt;
  return seen;
}

// The real host's first start for 5,000 paths, from the choice until its worker runs: a copy
// of the bundle whose worker is the stand-in, which records when it starts.
void RealHostFirstStart(const fs::path& folder, double standInHandOver) {
  const fs::path realHost = QUILLON_BENCH_REAL_HOST;
  const fs::path app = folder / "Quillon.app";
  fs::create_directories(app / "Contents/MacOS");
  fs::create_directories(app / "Contents/Resources");
  fs::copy_file(realHost / "Contents/MacOS/Quillon", app / "Contents/MacOS/Quillon");
  fs::copy_file(QUILLON_BENCH_STAND_IN_HOST, app / "Contents/Resources/Shrinkmill");
  fs::create_directory_symlink(realHost / "Contents/Resources/locale", app / "Contents/Resources/locale");
  const fs::path run = folder / "run";
  const fs::path marks = folder / "marks";
  // These folders are made beforehand because WatchSteps can watch only what exists, and the host
  // would otherwise create some of them too late.
  for (const fs::path& made : {folder / "home", run / "quillon", marks}) {
    fs::create_directories(made);
    fs::permissions(made, fs::perms::owner_all);
  }
  // Set in this process, the variables pass to the hosts it starts. They come before LogFolder is
  // asked, so that the folder watched here and the one the host logs to follow the same settings.
  setenv("HOME", (folder / "home").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  unsetenv("XDG_STATE_HOME");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const fs::path logs = quillon::LogFolder();
  fs::create_directories(logs);
  fs::permissions(logs, fs::perms::owner_all);
  const fs::path record = marks / "worker";
  setenv("QUILLON_BENCH_RECORD", record.c_str(), 1);

  const std::vector<Step> steps = {
      {"host started, its instance claimed", run / "quillon", "instance.lock", IN_OPEN},
      {"Qt started, the instance listening", run / "quillon", "instance.sock", IN_CREATE | IN_MOVED_TO},
      {"URL read, window built, log opened", logs, std::string(quillon::kCompressionLogName), IN_OPEN},
      {"worker running", marks, "worker", IN_MOVED_TO},
  };
  const std::string bundle = (app / "Contents/PlugIns/QuillonExtension.appex").string();
  const auto selection = Selection(5'000, "mov");
  std::vector<std::vector<double>> runs;
  std::vector<double> cpu;
  for (int i = 0; i < 5; ++i) {
    fs::remove(record);
    const double cpuBefore = ChildrenCpuSeconds();
    // Taken before WatchSteps sets its watches and before the action is planned, so both are
    // included in the first step.
    const double start = WallSeconds();
    const auto seen = WatchSteps(steps, start, [&] {
      StartAndWait(*quillon::PlanAction(*quillon::FindAction("compress10"), selection, bundle).handOver);
    });
    // Comes before the check for missing steps so that no host is left behind on that way out
    // either. It also lets the next round be a first start again, with no instance running.
    StopHosts();
    cpu.push_back((ChildrenCpuSeconds() - cpuBefore) * 1000);
    if (!seen) {
      std::printf("real host, first start: a step did not come, skipped\n");
      return;
    }
    runs.push_back(*seen);
  }
  std::vector<double> totals;
  for (const auto& seen : runs) totals.push_back(seen.back() * 1000);
  const double total = Median(totals);
  std::printf("real host, first start, 5000 paths, choice to worker running: %8.2f ms (median of %zu; goal 100 ms, "
              "%.2f of goal; %.2f times the stand-in host's hand-over)\n",
              total, runs.size(), total / 100, total / standInHandOver);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    std::vector<double> lengths;
    // With steps seen after 0.020 s and 0.050 s, the lengths are 20 ms and 30 ms. Each median is
    // taken on its own, so the printed steps need not add up exactly to the median total.
    for (const auto& seen : runs) lengths.push_back((seen[i] - (i == 0 ? 0 : seen[i - 1])) * 1000);
    std::printf("  %-40s %8.2f ms\n", steps[i].what, Median(lengths));
  }
  std::printf("  CPU time of the host, start to SIGTERM: %8.2f ms (median)\n", Median(cpu));
}

// The real host, offscreen in a private home and runtime folder: a first start that stays
// (its compression window stays open), then second starts with 5,000 paths that hand
// their URL to it over the instance socket. Relative paths keep the first instance from
// starting any work for them.
void RealHostHandOver(const fs::path& folder) {
  const fs::path realHost = QUILLON_BENCH_REAL_HOST;
  if (!fs::exists(realHost / "Contents/MacOS/Quillon")) {
    std::printf("real host: not built, skipped\n");
    return;
  }
  fs::create_directories(folder / "home");
  fs::create_directories(folder / "run");
  fs::permissions(folder / "run", fs::perms::owner_all);
  setenv("HOME", (folder / "home").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
  // The logs follow the private home.
  unsetenv("XDG_STATE_HOME");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string bundle = (realHost / "Contents/PlugIns/QuillonExtension.appex").string();
  const quillon::Action& compress = *quillon::FindAction("compress10");

  const auto first = quillon::PlanAction(compress, {{true, (folder / "missing.mov").string()}}, bundle);
  StartAndWait(*first.handOver);
  // The socket shows that the instance can be reached, and the count of one that the host is
  // alive. Starting the measured rounds earlier could make a second start the first instance.
  if (!WaitUntil([&] { return fs::exists(folder / "run/quillon/instance.sock") && HostChildren().size() == 1; },
                 std::chrono::seconds(30))) {
    std::printf("real host: no running instance appeared, skipped\n");
    StopHosts();
    return;
  }

  std::vector<quillon::SelectedItem> selection;
  // Dropping the leading slash makes the path relative and leaves 199 of its 200 characters, so
  // the URL keeps practically its full length.
  for (const auto& item : Selection(5'000, "mov")) selection.push_back({true, item.location.substr(1)});
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    const auto plan = quillon::PlanAction(compress, selection, bundle);
    StartAndWait(*plan.handOver);
    // The first instance stays, so a count back at one means the second start has exited. The
    // figure includes the polling interval of WaitUntil.
    if (!WaitUntil([] { return HostChildren().size() == 1; }, std::chrono::seconds(60))) {
      std::printf("real host: second start did not finish\n");
      break;
    }
    runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  if (!runs.empty()) {
    std::printf("real host hand-over to the running instance, 5000 paths: %8.2f ms (median of %zu; goal 1000 ms)\n",
                Median(runs), runs.size());
  }
  StopHosts();
}

// Reports every message as handled, so GLib prints none of them among the figures.
GLogWriterOutput Quiet(GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }

}  // namespace

int main() {
  g_log_set_writer_func(Quiet, nullptr, nullptr);

  const double videoMenu = MenuMilliseconds(Selection(10'000, "mov"));
  const double textMenu = MenuMilliseconds(Selection(10'000, "txt"));
  std::printf("menu decision, 10,000 videos:          %8.3f ms (goal 5 ms, %.2f of goal)\n", videoMenu, videoMenu / 5);
  std::printf("menu decision, 10,000 unsupported:     %8.3f ms (baseline: no menu; ratio %.2f)\n", textMenu,
              videoMenu / textMenu);

  std::string folder = (fs::temp_directory_path() / "quillon-bench-XXXXXX").string();
  // mkdtemp replaces the X's in the string itself, so folder holds the real name from here on.
  if (!mkdtemp(folder.data())) return 1;
  const fs::path app = fs::path(folder) / "Quillon.app";
  fs::create_directories(app / "Contents/MacOS");
  fs::copy_file(QUILLON_BENCH_STAND_IN_HOST, app / "Contents/MacOS/Quillon");
  const fs::path record = fs::path(folder) / "record";
  setenv("QUILLON_BENCH_RECORD", record.c_str(), 1);
  const std::string bundle = (app / "Contents/PlugIns/QuillonExtension.appex").string();

  double standInHandOver = 0;
  // The single path shows the fixed cost of a hand-over. 5,000 comes last because standInHandOver
  // keeps the value of the final pass, and the real host's figure for 5,000 paths is divided by
  // it.
  for (const std::size_t count : {1ul, 5'000ul}) {
    const auto selection = Selection(count, "mov");
    std::vector<double> completion;
    std::vector<double> hostHasAll;
    unsigned long long bytes = 0;
    for (int i = 0; i < 7; ++i) {
      const HandOverFigures figures = HandOverOnce(selection, bundle, record);
      completion.push_back(figures.untilCompletion * 1000);
      hostHasAll.push_back(figures.untilHostHasAll * 1000);
      bytes = figures.bytes;
    }
    std::printf("hand-over, %5zu paths (%9llu bytes): host has all after %8.2f ms, completion line after %8.2f ms "
                "(median of 7; goal 1000 ms)\n",
                count, bytes, Median(hostHasAll), Median(completion));
    standInHandOver = Median(hostHasAll);
  }
  // RealHostFirstStart copies the host without looking whether it exists, and a failed copy
  // throws. RealHostHandOver makes this check itself.
  if (fs::exists(fs::path(QUILLON_BENCH_REAL_HOST) / "Contents/MacOS/Quillon")) {
    RealHostFirstStart(fs::path(folder) / "first", standInHandOver);
  }
  RealHostHandOver(fs::path(folder) / "real");
  // The overload with an error code does not throw, so a file that cannot be deleted does not
  // spoil a finished run.
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
