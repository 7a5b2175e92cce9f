// SPDX-License-Identifier: MIT
#include "ui/session_bus.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace hexloom {
namespace {

using Clock = std::chrono::steady_clock;

// Long enough for a busy bus to answer, short enough to go unseen as the
// window opens.
constexpr std::chrono::milliseconds kStartLimit(250);

std::string& HeldBack() {
  static auto* address = new std::string;  // never destroyed: threads may read it late
  return *address;
}

// The value of `key` in the first address of `address`
// ("unix:path=/run/user/1000/bus,guid=..."), its %-escapes undone; empty if
// it has none.
std::string AddressValue(const std::string& address, const std::string& key) {
  const std::string first = address.substr(0, address.find(';'));
  std::size_t start = first.find(':');
  while (start != std::string::npos) {
    ++start;
    const std::size_t end = first.find(',', start);
    const std::string pair = first.substr(start, end - start);
    if (pair.rfind(key + "=", 0) == 0) {
      std::string value;
      for (std::size_t k = key.size() + 1; k < pair.size(); ++k) {
        if (pair[k] == '%' && k + 2 < pair.size()) {
          value += static_cast<char>(std::strtol(pair.substr(k + 1, 2).c_str(), nullptr, 16));
          k += 2;
        } else {
          value += pair[k];
        }
      }
      return value;
    }
    start = end;
  }
  return {};
}

// Waits for `events` on `fd` until `deadline`.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// The bus's socket, connected without blocking; -1 if it cannot be.
int Connect(const std::string& path, bool abstract, Clock::time_point deadline) {
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  const std::size_t skip = abstract ? 1 : 0;
  if (path.empty() || path.size() + skip >= sizeof where.sun_path) return -1;
  std::memcpy(where.sun_path + skip, path.data(), path.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + skip + path.size() +
                                             (abstract ? 0 : 1));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&where), length) == 0) return fd;
  int error = errno;
  if (error == EINPROGRESS && WaitFor(fd, POLLOUT, deadline)) {
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) return fd;
  }
  ::close(fd);
  return -1;
}

}  // namespace

std::optional<bool> BusAnswers(const std::string& address, std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  if (address.rfind("unix:", 0) != 0) return std::nullopt;
  std::string path = AddressValue(address, "path");
  bool abstract = false;
  if (path.empty()) {
    path = AddressValue(address, "abstract");
    abstract = true;
  }
  if (path.empty()) return std::nullopt;
  const int fd = Connect(path, abstract, deadline);
  if (fd < 0) return false;
  // The start of a connection: a bus that reads it answers at once,
  // accepting or refusing; one that is stopped says nothing.
  std::string hello("\0AUTH EXTERNAL ", 15);
  for (const char digit : std::to_string(::getuid())) {
    static constexpr char kHex[] = "0123456789abcdef";
    hello += kHex[static_cast<unsigned char>(digit) >> 4];
    hello += kHex[static_cast<unsigned char>(digit) & 15];
  }
  hello += "\r\n";
  bool answered = false;
  if (::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(hello.size()) &&
      WaitFor(fd, POLLIN, deadline)) {
    char reply[64];
    answered = ::recv(fd, reply, sizeof reply, 0) > 0;
  }
  ::close(fd);
  return answered;
}

SessionBusCheck::SessionBusCheck() {
  const char* set = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string address = set != nullptr ? set : "";
  if (address.empty()) {
    // Where the bus is found without the variable.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime == nullptr || ::stat((std::string(runtime) + "/bus").c_str(), &info) != 0) return;
    address = std::string("unix:path=") + runtime + "/bus";
  }
  address_ = address;
  thread_ = std::thread([this] { answers_ = BusAnswers(address_, kStartLimit); });
}

SessionBusCheck::~SessionBusCheck() {
  if (thread_.joinable()) thread_.join();
}

void SessionBusCheck::HoldBackIfSilent() {
  if (!thread_.joinable()) return;
  thread_.join();  // within the time limit: the question has one
  if (answers_.value_or(true)) return;
  HeldBack() = address_;
  // An address of no kind the bus library knows: Qt's connections fail at
  // once.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

const std::string& HeldBackSessionBus() { return HeldBack(); }

}  // namespace hexloom
