#pragma once
// What a worker run reaches the outside world through: real in the program, stand-ins in tests.

#include <string>

#include "child_process.h"
#include "disk_space.h"
#include "event_stream.h"
#include "hardware_encoder.h"

namespace shrinkmill {

struct WorkerIO {
  ChildRunner& runner;
  EventWriter& events;
  std::string home;         // for a leading tilde in input paths
  HardwareSearch hardware = {};  // made at the first input that wants the hardware encoder, then kept
  FreeSpaceQuery freeBytes = FolderFreeBytes;
};

}  // namespace shrinkmill
