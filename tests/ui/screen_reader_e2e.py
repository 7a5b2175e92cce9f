# SPDX-License-Identifier: MIT
"""What a screen reader hears from the real program, read from the
accessibility bus (AT-SPI) while real key presses drive it.

Run by screen_reader_e2e.sh inside a D-Bus session of its own:
    screen_reader_e2e.py HEXLOOM_BINARY WORK_DIRECTORY
Exits 77 (skip) when the accessibility bus cannot be started.

A reader speaks unasked, wherever the focus is, only some events: Orca
speaks a notification when it shows, and a message box (an alert) when it
shows and takes the focus; other readers also speak text inserted into an
object, or announcement events. Orca ignores the name changes of a label
that does not have the focus, which is all that the status line itself
sends. So each conversion's result must come as exactly one announcement
carrying the status text, and its progress as none.
"""

import os
import re
import signal
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

SKIP = 77
TITLE = "バイナリダンプソフト Hexloom"
PROGRESS = re.compile(r"^[0-9]+ / [0-9]+$")
# Roles that readers speak when they appear.
ANNOUNCING_ROLES = {"notification", "alert", "info bar"}


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


class Event:
    def __init__(self, raw, start):
        self.time = time.monotonic() - start
        self.type = raw.type
        self.detail1 = raw.detail1
        self.role = self.name = ""
        self.pid = -1
        try:
            self.role = raw.source.get_role_name()
            self.name = raw.source.get_name()
            self.pid = raw.source.get_process_id()
        except GLib.Error:
            pass  # the object is gone already
        self.text = raw.any_data if isinstance(raw.any_data, str) else ""

    def announces(self):
        """Whether a reader speaks this event unasked."""
        if self.type == "object:state-changed:showing":
            return self.detail1 == 1 and self.role in ANNOUNCING_ROLES
        return self.type.startswith(("object:text-changed:insert", "object:announcement"))

    def __str__(self):
        return "%.2f %s %s %r %s %r" % (
            self.time, self.type, self.role, self.name, self.detail1, self.text)


class Listener:
    def __init__(self):
        self.start = time.monotonic()
        self.pid = None
        self.events = []
        self.listener = Atspi.EventListener.new(self.on_event)
        for kind in ("object:", "window:", "focus:"):
            self.listener.register(kind)

    def on_event(self, raw):
        event = Event(raw, self.start)  # names as they are now
        if event.pid == self.pid:
            self.events.append(event)

    def pump(self, seconds):
        end = time.monotonic() + seconds
        context = GLib.MainContext.default()
        while time.monotonic() < end:
            # Within the time given: a listener that lags behind a stream of
            # events would otherwise drain it until the program goes quiet.
            while time.monotonic() < end and context.iteration(False):
                pass
            time.sleep(0.01)

    def wait_for(self, test, seconds, what):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.pump(0.05)
            if test():
                return
        fail("waited %d s for %s; heard:\n%s" % (seconds, what, self.transcript()))

    def mark(self):
        return len(self.events)

    def since(self, mark):
        return self.events[mark:]

    def transcript(self, mark=0):
        return "\n".join("  " + str(event) for event in self.since(mark))


def start_accessibility_bus():
    """The bus that screen readers and programs meet on, as a desktop session
    starts it; None when it cannot run here."""
    launcher = "/usr/libexec/at-spi-bus-launcher"
    if not os.access(launcher, os.X_OK):
        return None, launcher + " is not installed (at-spi2-core)"
    # Not on the X server, which the other tests share: the session bus alone
    # tells programs where it is.
    environment = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    process = subprocess.Popen([launcher, "--launch-immediately"], env=environment,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    for _ in range(100):
        owned = session.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "NameHasOwner",
                                  GLib.Variant("(s)", ("org.a11y.Bus",)), None,
                                  Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
        if owned:
            return process, None
        if process.poll() is not None:
            return None, "at-spi-bus-launcher exited with %d" % process.returncode
        time.sleep(0.1)
    process.terminate()
    return None, "the accessibility bus did not start within 10 s"


def key(*names):
    subprocess.run(["xdotool", "key", "--delay", "150", *names], check=True)


def main():
    binary, work = sys.argv[1], sys.argv[2]
    bus, reason = start_accessibility_bus()
    if bus is None:
        print("SKIP: " + reason)
        return SKIP
    program = None
    try:
        Atspi.init()
        listener = Listener()

        # One file per case, each found by typing its first character.
        with open(os.path.join(work, "1-abort"), "wb") as f:
            f.truncate(600 << 20)  # long to convert, sparse
        with open(os.path.join(work, "2-error"), "wb") as f:
            f.write(b"x")
        os.mkdir(os.path.join(work, "2-error.bin"))
        with open(os.path.join(work, "3-declined"), "wb") as f:
            f.write(b"x")
        with open(os.path.join(work, "3-declined.bin"), "wb") as f:
            f.write(b"old dump")
        with open(os.path.join(work, "4-finish"), "wb") as f:
            f.truncate(24 << 20)
        # A batch: 5-a, its old dump 5-a.bin (refused as a source), 5-b.
        for name, content in (("5-a", b"x"), ("5-a.bin", b"old dump"), ("5-b", b"y")):
            with open(os.path.join(work, name), "wb") as f:
                f.write(content)

        # Qt's bridge to the bus, which it otherwise turns on only when a
        # screen reader runs.
        environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        program = subprocess.Popen([binary], cwd=work, env=environment)
        listener.pid = program.pid
        window = None
        for _ in range(100):
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                    "^%s$" % TITLE], capture_output=True, text=True).stdout
            if found:
                window = found.split()[0]
                break
            listener.pump(0.1)
        if window is None:
            fail("the window did not appear")
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        listener.wait_for(lambda: any(e.type == "window:activate" and e.name == TITLE
                                      for e in listener.events),
                          20, "the window on the accessibility bus")
        listener.pump(1)
        if any(e.announces() for e in listener.events):
            fail("the window announced something when it opened:\n" + listener.transcript())

        def heard(mark):
            return [(e.role, e.name) for e in listener.since(mark) if e.announces()]

        def hears(mark, expected, what):
            """Exactly `expected` is announced from `mark` on."""
            listener.wait_for(lambda: len(heard(mark)) >= len(expected), 30, what)
            listener.pump(1.5)  # anything more would come now
            if heard(mark) != expected:
                fail("%s: heard %s, not %s:\n%s" % (what, heard(mark), expected,
                                                    listener.transcript(mark)))

        def box_spoken(mark, title, text):
            """A message box is a window of its own that takes the focus:
            readers speak its title and text when it does."""
            listener.wait_for(lambda: any(e.type == "window:activate" and e.name == title
                                          for e in listener.since(mark)),
                              20, "the box %r" % title)
            box = [e for e in listener.since(mark) if e.type == "window:activate"][0]
            if box.role not in ("alert", "dialog"):
                fail("the box %r has the role %s" % (title, box.role))
            if text not in names(application(program.pid)):
                fail("the box %r does not read %r" % (title, text))

        def answer_box():
            # Without a window manager nothing gives the window the focus
            # back when the box goes.
            key("Return")
            listener.pump(0.5)
            subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)

        # Progress for seconds, then 中止 (Enter): progress is never
        # announced, the abort once.
        mark = listener.mark()
        key("Tab", "Tab", "1", "Return")
        progress = lambda: {e.name for e in listener.since(mark)
                            if e.role == "label" and PROGRESS.match(e.name)}
        listener.wait_for(lambda: progress(), 20, "progress on the status line")
        # Seconds of it, or half the source on a fast machine, where it would
        # be over before then.
        half_done = lambda: any(2 * int(done) >= int(total) for done, total in
                                (text.split(" / ") for text in progress()))
        end = time.monotonic() + 2
        while time.monotonic() < end and not half_done():
            listener.pump(0.05)
        if len(progress()) < 3:
            fail("the status line showed too little progress: %s" % sorted(progress()))
        if heard(mark):
            fail("progress was announced:\n" + listener.transcript(mark))
        mark = listener.mark()
        key("Return")
        hears(mark, [("notification", "ユーザーからの中止")], "the abort")

        # An error: its box, then the status.
        mark = listener.mark()
        key("2", "Return")
        box_spoken(mark, "hexloom", "21-")
        answer_box()
        hears(mark, [("alert", "hexloom"), ("notification", "エラーで終了")], "the error")

        # No to the overwrite question: the box, and then nothing, as the
        # status does not change.
        mark = listener.mark()
        key("3", "Return")
        box_spoken(mark, "上書き確認", "上書きしてもいいですか")
        answer_box()
        hears(mark, [("alert", "上書き確認")], "the declined overwrite")

        # A conversion to its end.
        mark = listener.mark()
        key("4", "Return")
        hears(mark, [("notification", "終了")], "the finished conversion")
        with open(os.path.join(work, "4-finish.bin"), "rb") as f:
            if f.read(9) != b"00 00 00 ":
                fail("4-finish.bin does not hold the dump")

        # Three files at once, No to the question: the question, the
        # summary, and the batch's final status once, though none of its
        # files failed.
        mark = listener.mark()
        key("5", "shift+Down", "shift+Down", "Return")
        box_spoken(mark, "上書き確認", "上書きしてもいいですか")
        summary = listener.mark()
        key("Return")  # いいえ, the default
        box_spoken(summary, "hexloom", "次のファイルは変換されませんでした")
        answer_box()
        hears(mark, [("alert", "上書き確認"), ("alert", "hexloom"), ("notification", "エラーで終了")],
              "the batch")
        with open(os.path.join(work, "5-b.bin"), "rb") as f:
            if f.read() != b"79\r\n":
                fail("5-b.bin does not hold the dump")
        print("PASS: each result announced once (ユーザーからの中止, エラーで終了, 終了), "
              "a batch's too, progress never, message boxes spoken")
        return 0
    finally:
        if program is not None and program.poll() is None:
            program.send_signal(signal.SIGTERM)
            try:
                program.wait(10)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()
        bus.terminate()
        bus.wait(10)


def application(pid):
    desktop = Atspi.get_desktop(0)
    for k in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(k)
        if app is not None and app.get_process_id() == pid:
            return app
    fail("the program is not on the accessibility bus")


def names(accessible, depth=0):
    """The names of an object and its descendants, one a line."""
    found = [accessible.get_name() or ""]
    if depth < 8:
        for k in range(accessible.get_child_count()):
            child = accessible.get_child_at_index(k)
            if child is not None:
                found.append(names(child, depth + 1))
    return "\n".join(found)


if __name__ == "__main__":
    sys.exit(main())
