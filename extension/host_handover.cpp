#include "host_handover.h"

#include <errno.h>
#include <gio/gio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "activation_token.h"
#include "host_launch_option.h"
#include "system_log.h"

namespace quillon {

namespace {

struct HandOverRun {
  std::string hostApplication;
  std::string payload;  // must outlive the asynchronous write
  std::function<void(bool)> done;
  GSocket* socket = nullptr;
  GSocketConnection* connection = nullptr;
};

std::string Message(const GError* error) { return error ? error->message : "unknown error"; }

void Finish(HandOverRun* run, const std::optional<std::string>& error) {
  LogToSystem(HandOverLogLine(run->hostApplication, error));
  if (run->done) run->done(!error);
  if (run->socket) g_socket_close(run->socket, nullptr);
  g_clear_object(&run->connection);
  g_clear_object(&run->socket);
  delete run;
}

void OnWritten(GObject* stream, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<HandOverRun*>(data);
  g_autoptr(GError) error = nullptr;
  if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr, &error)) {
    Finish(run, Message(error));
    return;
  }
  // Shutting down our side is what ends the host's input.
  if (!g_socket_shutdown(run->socket, FALSE, TRUE, &error)) {
    Finish(run, Message(error));
    return;
  }
  Finish(run, std::nullopt);
}

void OnHostExited(GObject* process, GAsyncResult* result, gpointer) {
  g_autoptr(GSubprocess) held = G_SUBPROCESS(process);  // the reference taken for the wait
  g_subprocess_wait_finish(held, result, nullptr);
}

}  // namespace

void StartHandOver(const HandOver& handOver, HostOutput output, std::function<void(bool)> done,
                   const ActivationToken& activation) {
  auto* run = new HandOverRun{handOver.hostApplication, handOver.actionURL + "\n", std::move(done)};

  // A socket rather than a pipe: its sends never raise SIGPIPE in the file manager when the
  // host goes away early; a broken connection comes back as an error to log instead.
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    Finish(run, g_strerror(errno));
    return;
  }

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
  g_subprocess_launcher_take_stdin_fd(launcher, ends[1]);
  const std::string argument(kURLsFromStdinOption);
  const gchar* argv[] = {handOver.hostExecutable.c_str(), argument.c_str(), nullptr};
  g_autoptr(GError) error = nullptr;
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv, &error);
  g_clear_object(&launcher);  // closes the host's end in this process
  if (!process) {
    close(ends[0]);
    Finish(run, Message(error));
    return;
  }
  // Holds the process until it exits, so that it is reaped and never left a zombie.
  g_subprocess_wait_async(process, nullptr, OnHostExited, nullptr);

  run->socket = g_socket_new_from_fd(ends[0], &error);
  if (!run->socket) {
    close(ends[0]);
    Finish(run, Message(error));
    return;
  }
  run->connection = g_socket_connection_factory_create_connection(run->socket);
  GOutputStream* input = g_io_stream_get_output_stream(G_IO_STREAM(run->connection));
  g_output_stream_write_all_async(input, run->payload.data(), run->payload.size(), G_PRIORITY_DEFAULT, nullptr,
                                  OnWritten, run);
}

}  // namespace quillon
