#pragma once
// Starts the host application and hands it one action URL on its standard input,
// without ever blocking the caller's main loop.

#include <functional>

#include "action_dispatch.h"
#include "activation_token.h"

namespace quillon {

// Where the host's standard output and error go. A host may outlive its starter by far:
// a command-line starter discards them, so that whoever reads its own output is not
// kept waiting for the host to end.
enum class HostOutput { kInherit, kDiscard };

// Starts <host>/Contents/MacOS/Quillon --urls-from-stdin with the given activation token and
// no other (none for anything but the options dialog, which alone may take the focus), writes
// the URL and a line feed to its standard input, closes it, and logs the completion line.
// Returns at once; the writing runs on the thread-default main context, which must be
// iterated. done, when given, is called once after the completion line with whether the
// whole URL was handed over. The host is reaped whenever it exits.
void StartHandOver(const HandOver& handOver, HostOutput output, std::function<void(bool handedOver)> done = {},
                   const ActivationToken& activation = {});

}  // namespace quillon
