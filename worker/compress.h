#pragma once
// The per-input pipeline and the loop over all inputs.

#include <string>
#include <vector>

#include "command_line.h"
#include "event_stream.h"
#include "worker_io.h"

namespace shrinkmill {

// The reporter of one input: its path, its last path component and its size as it is now.
InputReporter ReporterFor(EventWriter& events, const std::string& inputPath, std::size_t index, std::size_t total);

// Probes, plans, reserves, encodes, validates and cleans up one input, emitting its "state" and
// "progress" events through the reporter; returns (does not emit) its result.
InputResult Compress(WorkerIO& io, const InputReporter& reporter, double limitMB, Resolution resolution, bool mute,
                     const std::string& ffmpegPath, const std::string& ffprobePath);

// Every input in order, then the summary. Returns the exit status.
int CompressAll(WorkerIO& io, const Options& options, const std::string& ffmpegPath, const std::string& ffprobePath);

}  // namespace shrinkmill
