// SPDX-License-Identifier: MIT
// wm_messages: sends a window what a window manager and a file manager send
// it, for the end-to-end tests, which run on an X server without either:
//   ping WINDOW [MS]       _NET_WM_PING, and waits MS milliseconds (default
//                          1000) for the answer; prints how long it took
//   close WINDOW           WM_DELETE_WINDOW, as the title bar's close button
//   drop WINDOW X Y URI... drags the URIs (an absolute path is sent as its
//                          file:// URI) onto the window at X,Y through XDND
//                          and drops them if the window takes them
// Exit codes: 0 answered, sent, or dropped; 1 no answer in time, or the drop
// refused; 2 bad arguments or no X server; 3 no such window.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace {

constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;
constexpr int kNoWindow = 3;

bool bad_window = false;

int RecordBadWindow(Display* /*display*/, XErrorEvent* error) {
  if (error->error_code == BadWindow) bad_window = true;
  return 0;
}

using Clock = std::chrono::steady_clock;

// The next event, waiting until `deadline`; false when none came by then.
bool NextEvent(Display* display, Clock::time_point deadline, XEvent* event) {
  while (XPending(display) == 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left));
  }
  XNextEvent(display, event);
  return true;
}

// A client message of `type` for `window`, 32-bit data.
XEvent ClientMessage32(Window window, Atom type, std::initializer_list<long> data) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  int k = 0;
  for (const long value : data) event.xclient.data.l[k++] = value;
  return event;
}

// Sends `event` to `window` and waits until the server has handled it.
bool Send(Display* display, Window window, XEvent event) {
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  return !bad_window;
}

int Ping(Display* display, Window window, int milliseconds) {
  const Window root = DefaultRootWindow(display);
  // The answer goes to the root window, for those who watch its structure
  // (Qt's mask; the window manager's redirect is not ours to take).
  XSelectInput(display, root, StructureNotifyMask);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  const long stamp = getpid();
  const auto start = Clock::now();
  if (!Send(display, window,
            ClientMessage32(window, protocols,
                            {static_cast<long>(ping), stamp, static_cast<long>(window)}))) {
    return kNoWindow;
  }
  const auto deadline = start + std::chrono::milliseconds(milliseconds);
  XEvent event{};
  while (NextEvent(display, deadline, &event)) {
    const XClientMessageEvent& answer = event.xclient;
    if (event.type == ClientMessage && answer.message_type == protocols &&
        answer.data.l[0] == static_cast<long>(ping) && answer.data.l[1] == stamp &&
        answer.data.l[2] == static_cast<long>(window)) {
      const auto took =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      std::printf("answered in %lld ms\n", static_cast<long long>(took));
      return kDone;
    }
  }
  std::printf("no answer in %d ms\n", milliseconds);
  return kRefused;
}

int Close(Display* display, Window window) {
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  return Send(display, window,
              ClientMessage32(window, protocols, {static_cast<long>(delete_window), CurrentTime}))
             ? kDone
             : kNoWindow;
}

// `argument` as a URI: an absolute path becomes a file:// URI with every byte
// but the unreserved ones percent-encoded; anything else is sent as it is.
std::string Uri(const std::string& argument) {
  if (argument.empty() || argument.front() != '/') return argument;
  std::string uri = "file://";
  for (const char c : argument) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += c;
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 15];
    }
  }
  return uri;
}

// The XDND exchange of a file manager's drag, from entering the window to
// the drop (or the leave, when the window refuses what it carries).
int Drop(Display* display, Window target, int x, int y, const std::string& uri_list) {
  const Window root = DefaultRootWindow(display);
  const Window source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display, source, PropertyChangeMask);
  auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
  const Atom selection = atom("XdndSelection");
  const Atom uri_type = atom("text/uri-list");
  const Atom targets = atom("TARGETS");
  const Atom copy = atom("XdndActionCopy");
  const Atom status = atom("XdndStatus");
  const Atom finished = atom("XdndFinished");

  // A server time for the selection: the stamp of a change to our window.
  XChangeProperty(display, source, atom("WM_NAME"), XA_STRING, 8, PropModeReplace, nullptr, 0);
  XEvent event{};
  Time time = CurrentTime;
  const auto start_deadline = Clock::now() + std::chrono::seconds(2);
  while (time == CurrentTime && NextEvent(display, start_deadline, &event)) {
    if (event.type == PropertyNotify) time = event.xproperty.time;
  }
  XSetSelectionOwner(display, selection, source, time);

  int root_x = 0;
  int root_y = 0;
  Window child = 0;
  XTranslateCoordinates(display, target, root, x, y, &root_x, &root_y, &child);
  const long version = 5;
  if (!Send(display, target,
            ClientMessage32(
                target, atom("XdndEnter"),
                {static_cast<long>(source), version << 24, static_cast<long>(uri_type)})) ||
      !Send(display, target,
            ClientMessage32(target, atom("XdndPosition"),
                            {static_cast<long>(source), 0, (long{root_x} << 16) | root_y,
                             static_cast<long>(time), static_cast<long>(copy)}))) {
    return kNoWindow;
  }

  // Serves the list while the window decides, then drops or leaves, then
  // serves it until the window has finished with it.
  enum class Stage { kDeciding, kDropped } stage = Stage::kDeciding;
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while (NextEvent(display, deadline, &event)) {
    if (event.type == SelectionRequest) {
      const XSelectionRequestEvent& request = event.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = request.requestor;
      reply.xselection.selection = request.selection;
      reply.xselection.target = request.target;
      reply.xselection.time = request.time;
      reply.xselection.property = None;
      if (request.target == uri_type) {
        XChangeProperty(display, request.requestor, request.property, uri_type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uri_list.data()),
                        static_cast<int>(uri_list.size()));
        reply.xselection.property = request.property;
      } else if (request.target == targets) {
        const Atom offered[] = {targets, uri_type};
        XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 2);
        reply.xselection.property = request.property;
      }
      XSendEvent(display, request.requestor, False, NoEventMask, &reply);
      XFlush(display);
    } else if (event.type == ClientMessage && event.xclient.message_type == status &&
               stage == Stage::kDeciding) {
      if ((event.xclient.data.l[1] & 1) == 0) {
        Send(display, target,
             ClientMessage32(target, atom("XdndLeave"), {static_cast<long>(source)}));
        std::printf("refused\n");
        return kRefused;
      }
      Send(display, target,
           ClientMessage32(target, atom("XdndDrop"),
                           {static_cast<long>(source), 0, static_cast<long>(time)}));
      stage = Stage::kDropped;
      // The drop may open a message box, which holds the window's answer
      // until someone answers it: the caller, once this returns.
      deadline = Clock::now() + std::chrono::milliseconds(1500);
    } else if (event.type == ClientMessage && event.xclient.message_type == finished) {
      break;
    }
  }
  if (stage == Stage::kDeciding) {
    std::printf("no answer\n");
    return kRefused;
  }
  std::printf("dropped\n");
  return kDone;
}

int Usage() {
  std::fprintf(stderr,
               "usage: wm_messages ping WINDOW [MS] | close WINDOW | drop WINDOW X Y URI...\n");
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  const Window window = std::strtoul(argv[2], nullptr, 0);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "wm_messages: cannot open the display\n");
    return kUsage;
  }
  XSetErrorHandler(RecordBadWindow);
  int result = kUsage;
  if (command == "ping" && argc <= 4) {
    result = Ping(display, window, argc == 4 ? std::atoi(argv[3]) : 1000);
  } else if (command == "close" && argc == 3) {
    result = Close(display, window);
  } else if (command == "drop" && argc >= 6) {
    std::string uri_list;
    for (int k = 5; k < argc; ++k) uri_list += Uri(argv[k]) + "\r\n";
    result = Drop(display, window, std::atoi(argv[3]), std::atoi(argv[4]), uri_list);
  } else {
    Usage();
  }
  if (bad_window) result = kNoWindow;
  XCloseDisplay(display);
  return result;
}
