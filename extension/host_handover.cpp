#include "host_handover.h"

#include <errno.h>
#include <gio/gio.h>
#include <sys/socket.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "activation_token.h"
#include "host_launch_option.h"
#include "system_log.h"
#include "unique_fd.h"

namespace quillon {

namespace {

// Lets go of a reference to a GLib object.
struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref>;

// One hand-over from its start to its completion line; what it holds goes with it.
struct HandOverRun {
  std::string hostApplication;
  std::string payload;  // must outlive the asynchronous write
  std::function<void(bool)> done;
  Ref<GSocket> socket;  // closes our end when it goes
  Ref<GSocketConnection> connection;
};

std::string Message(const GError* error) { return error ? error->message : "unknown error"; }

void Finish(std::unique_ptr<HandOverRun> run, const std::optional<std::string>& error) {
  LogToSystem(HandOverLogLine(run->hostApplication, error));
  if (run->done) run->done(!error);
}

void OnWritten(GObject* stream, GAsyncResult* result, gpointer data) {
  std::unique_ptr<HandOverRun> run(static_cast<HandOverRun*>(data));
  g_autoptr(GError) error = nullptr;
  if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr, &error)) {
    Finish(std::move(run), Message(error));
    return;
  }
  // Shutting down our side is what ends the host's input.
  if (!g_socket_shutdown(run->socket.get(), FALSE, TRUE, &error)) {
    Finish(std::move(run), Message(error));
    return;
  }
  Finish(std::move(run), std::nullopt);
}

void OnHostExited(GObject* process, GAsyncResult* result, gpointer) {
  g_subprocess_wait_finish(G_SUBPROCESS(process), result, nullptr);
}

// Starts the host reading `input`, with the given activation token and no other.
GSubprocess* SpawnHost(const HandOver& handOver, HostOutput output, const ActivationToken& activation,
                       UniqueFd input, GError** error) {
  g_autoptr(GSubprocessLauncher) launcher = g_subprocess_launcher_new(
      output == HostOutput::kDiscard
          ? static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE)
          : G_SUBPROCESS_FLAGS_NONE);
  // The file manager's own token, if it still has one, is not for the host: only the one
  // obtained for this choice.
  const std::pair<std::string_view, const std::string*> tokens[] = {
      {kStartupIdVariable, &activation.startupId}, {kXdgActivationVariable, &activation.xdgActivation}};
  for (const auto& [variable, value] : tokens) {
    const std::string name(variable);
    if (value->empty()) {
      g_subprocess_launcher_unsetenv(launcher, name.c_str());
    } else {
      g_subprocess_launcher_setenv(launcher, name.c_str(), value->c_str(), TRUE);
    }
  }
  g_subprocess_launcher_take_stdin_fd(launcher, input.release());
  const std::string argument(kURLsFromStdinOption);
  const gchar* argv[] = {handOver.hostExecutable.c_str(), argument.c_str(), nullptr};
  // The launcher goes on return, and with it the host's end in this process.
  return g_subprocess_launcher_spawnv(launcher, argv, error);
}

}  // namespace

void StartHandOver(const HandOver& handOver, HostOutput output, std::function<void(bool)> done,
                   const ActivationToken& activation) {
  auto run = std::make_unique<HandOverRun>(
      HandOverRun{handOver.hostApplication, handOver.actionURL + "\n", std::move(done), nullptr, nullptr});

  // A socket rather than a pipe: its sends never raise SIGPIPE in the file manager when the
  // host goes away early; a broken connection comes back as an error to log instead.
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    Finish(std::move(run), g_strerror(errno));
    return;
  }
  UniqueFd ours(ends[0]);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GSubprocess) process = SpawnHost(handOver, output, activation, UniqueFd(ends[1]), &error);
  if (!process) {
    Finish(std::move(run), Message(error));
    return;
  }
  // The wait holds the process until it exits, so that it is reaped and never left a zombie.
  g_subprocess_wait_async(process, nullptr, OnHostExited, nullptr);

  // The socket takes the descriptor only when it is made.
  run->socket.reset(g_socket_new_from_fd(ours.get(), &error));
  if (!run->socket) {
    Finish(std::move(run), Message(error));
    return;
  }
  ours.release();
  run->connection.reset(g_socket_connection_factory_create_connection(run->socket.get()));
  GOutputStream* input = g_io_stream_get_output_stream(G_IO_STREAM(run->connection.get()));
  const std::string_view payload = run->payload;
  // The write owns the run until OnWritten takes it back.
  g_output_stream_write_all_async(input, payload.data(), payload.size(), G_PRIORITY_DEFAULT, nullptr, OnWritten,
                                  run.release());
}

}  // namespace quillon
