#pragma once
// Whether an input's output and pass logs fit on its folder's file system.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "media_probe.h"
#include "size_plan.h"

namespace shrinkmill {

// Bytes that an ordinary user may still write on the file system of `folder`; nothing when it
// cannot be asked or states no size (network and phone mounts answer 0 blocks, 0 free): its room
// is then unknown, not none.
std::optional<std::uint64_t> FolderFreeBytes(const std::string& folder);

// The way the pipeline asks: FolderFreeBytes in the program, a script in tests.
using FreeSpaceQuery = std::function<std::optional<std::uint64_t>(const std::string& folder)>;

// What the plan's first attempt writes at most beside the input: its streams over the output's
// length, and for a size limit libx264's two-pass statistics of a picture within `cap`.
std::uint64_t NeededBytes(const MediaFacts& facts, const SizePlan& plan, int cap);

// Below this, a file system is full for a video: less than one write of the encoder's could need.
inline constexpr std::uint64_t kNearlyFullBytes = 1000000;

// Whether a pass that failed ran out of space: the file system is (nearly) full, or it would not
// hold what the input needs even with the bytes that the input's own files take there now.
bool OutOfSpace(std::uint64_t freeBytes, std::uint64_t ownBytes, std::uint64_t neededBytes);

}  // namespace shrinkmill
