#include "disk_space.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

namespace shrinkmill {

std::optional<std::uint64_t> FolderFreeBytes(const std::string& folder) {
  struct statvfs attributes {};
  int status;
  do {
    status = statvfs(folder.empty() ? "." : folder.c_str(), &attributes);
  } while (status != 0 && errno == EINTR);
  if (status != 0 || attributes.f_blocks == 0 || attributes.f_frsize == 0) return std::nullopt;
  return static_cast<std::uint64_t>(attributes.f_bavail) * attributes.f_frsize;
}

namespace {

// libx264's statistics per frame: a text line (about 110 bytes) and, in the macroblock tree
// file, at most two bytes per 16 × 16 block; measured with ffmpeg 5.1 and 7.1.
constexpr double kStatsLineBytes = 256;
constexpr double kTreeBytesPerBlock = 2;
constexpr double kStatsHeaderBytes = 4096;

// The encoded picture: the displayed size with its pixel aspect corrected, fitted into the box of
// `cap` (cap below 1: no box).
double Macroblocks(const MediaFacts& facts, int cap) {
  double width = facts.width * (facts.sarDeviation > kSarTolerance ? facts.sar : 1.0);
  double height = facts.height;
  if (!(width > 0) || !(height > 0)) return 0;
  if (cap >= 1) {
    const BoundingBox box = CapBox(cap, facts.width, facts.height);
    const double scale = std::min({1.0, box.width / width, box.height / height});
    width *= scale;
    height *= scale;
  }
  return std::ceil(width / 16) * std::ceil(height / 16);
}

}  // namespace

std::uint64_t NeededBytes(const MediaFacts& facts, const SizePlan& plan, int cap) {
  double bytes = (plan.videoRate + plan.audioRate) * facts.duration / 8;
  if (plan.targetBytes > 0) {
    const double frames = std::ceil(facts.duration * kHighestFrameRate);
    bytes += kStatsHeaderBytes + frames * (kStatsLineBytes + kTreeBytesPerBlock * Macroblocks(facts, cap));
  }
  if (!(bytes > 0)) return 0;
  // A length no file has would not fit the count; no file system holds it either.
  if (bytes >= 1.8e19) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(bytes);
}

bool OutOfSpace(std::uint64_t freeBytes, std::uint64_t ownBytes, std::uint64_t neededBytes) {
  return freeBytes < kNearlyFullBytes || freeBytes + ownBytes < neededBytes;
}

}  // namespace shrinkmill
