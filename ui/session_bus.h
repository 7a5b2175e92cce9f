// SPDX-License-Identifier: MIT
// SessionBus: whether the desktop's session bus answers, asked with a time
// limit. Qt connects to the bus with no limit at all (the screen reader's
// bridge as the window first shows, the taskbar's progress), so a bus that
// has stopped answering is hidden from it, and only looked for again off the
// window's thread.
#ifndef HEXLOOM_UI_SESSION_BUS_H_
#define HEXLOOM_UI_SESSION_BUS_H_

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace hexloom {

// Whether the bus at `address` (as DBUS_SESSION_BUS_ADDRESS writes it)
// answers the start of a connection within `limit`; std::nullopt when its
// kind of address cannot be asked (not a local socket).
std::optional<bool> BusAnswers(const std::string& address, std::chrono::milliseconds limit);

// Asks the session bus, on a thread of its own, while the application
// starts; before the window is made, HoldBackIfSilent() hides a bus that has
// not answered in a moment from Qt for the rest of the run, and keeps its
// address.
class SessionBusCheck {
 public:
  SessionBusCheck();
  ~SessionBusCheck();
  SessionBusCheck(const SessionBusCheck&) = delete;
  SessionBusCheck& operator=(const SessionBusCheck&) = delete;

  void HoldBackIfSilent();

 private:
  std::string address_;
  std::optional<bool> answers_;
  std::thread thread_;
};
// The address of the bus held back; empty when none was.
const std::string& HeldBackSessionBus();

}  // namespace hexloom

#endif  // HEXLOOM_UI_SESSION_BUS_H_
