// SPDX-License-Identifier: MIT
#include "conversion/stop_request.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace hexloom {
namespace {

std::atomic<bool> stop_requested{false};
int wake_write_end = -1;

extern "C" void OnStopSignal(int /*signal*/) {
  const int saved = errno;
  stop_requested.store(true);
  if (wake_write_end >= 0) {
    const char byte = 1;
    // Full or failed: a byte is already waiting, which is all the reader needs.
    [[maybe_unused]] const ssize_t ignored = ::write(wake_write_end, &byte, 1);
  }
  errno = saved;
}

}  // namespace

int InstallStopRequestHandlers() {
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) wake_write_end = ends[1];
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
  return ends[0];
}

bool StopRequested() { return stop_requested.load(); }

}  // namespace hexloom
