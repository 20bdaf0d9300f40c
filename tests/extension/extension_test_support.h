#pragma once
// Helpers of the extension tests: a temporary copy of the application folder whose host
// is a stand-in script that writes its arguments, then its standard input, to a file
// beside it; and running a program to its end.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillon::testing {

class StandInBundle {
 public:
  StandInBundle();  // copies the built modules and front into the extension folder
  ~StandInBundle();
  StandInBundle(const StandInBundle&) = delete;
  StandInBundle& operator=(const StandInBundle&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path app() const { return root_ / "Quillon.app"; }
  std::filesystem::path module(const std::string& fileName) const;
  std::filesystem::path front() const;

  void InstallHost();  // the stand-in script as Contents/MacOS/Quillon
  void InstallHost(const std::string& script);
  void RemoveHost();

  // What the stand-in host received: its arguments, one per line, then its input. None
  // when nothing arrived in time. Consumes the record.
  std::optional<std::string> WaitForHostRecord(std::chrono::seconds limit = std::chrono::seconds(20));

 private:
  std::filesystem::path root_;
};

// Splits a host record into its argument lines and the URL lines read from its input.
struct HostRecord {
  std::vector<std::string> arguments;
  std::vector<std::string> urls;
};
HostRecord ParseHostRecord(const std::string& record);

std::filesystem::path MakeTemporaryFolder();

struct ProgramRun {
  int status = -1;  // exit status; -1 when it did not start or was killed
  std::string out;
  std::string err;
};
ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& folder);

}  // namespace quillon::testing
