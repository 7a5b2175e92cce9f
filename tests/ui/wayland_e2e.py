# SPDX-License-Identifier: MIT
"""The real program on a Wayland desktop with no X server: started with a
file as a file manager would, it opens on it, and the convert button,
pressed through the accessibility bus (Wayland has no xdotool), converts it.

Run by wayland_e2e.sh inside a D-Bus session of its own, with
WAYLAND_DISPLAY set and DISPLAY unset:
    wayland_e2e.py HEXLOOM_BINARY WORK_DIRECTORY
Exits 77 (skip) when the accessibility bus cannot be started.
"""

import os
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

from screen_reader_e2e import SKIP, fail, start_accessibility_bus  # noqa: E402

CONVERT = "コンバート"


def find(accessible, name, depth=0):
    """The first object called `name` under `accessible`, or None."""
    if (accessible.get_name() or "") == name:
        return accessible
    if depth < 8:
        for k in range(accessible.get_child_count()):
            child = accessible.get_child_at_index(k)
            found = find(child, name, depth + 1) if child is not None else None
            if found is not None:
                return found
    return None


def program_on_bus(pid):
    """The program's object on the accessibility bus, or None yet."""
    desktop = Atspi.get_desktop(0)
    for k in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(k)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def main():
    binary, work = sys.argv[1], sys.argv[2]
    bus, reason = start_accessibility_bus()
    if bus is None:
        print("SKIP: " + reason)
        return SKIP
    source = os.path.join(work, "given.dat")
    dump = os.path.join(work, "given.bin")
    with open(source, "wb") as f:
        f.write(b"AB")
    program = None
    try:
        Atspi.init()
        environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        # Qt chooses the platform, as on a desktop: with no DISPLAY, the X11
        # one cannot start, so a window here is a Wayland one.
        environment.pop("QT_QPA_PLATFORM", None)
        program = subprocess.Popen([binary, source], cwd="/", env=environment,
                                   stderr=subprocess.PIPE, text=True)
        button = None
        deadline = time.monotonic() + 20
        while button is None and time.monotonic() < deadline:
            if program.poll() is not None:
                fail("the program ended with %d: %s" % (program.returncode,
                                                        program.stderr.read()))
            time.sleep(0.2)
            app = program_on_bus(program.pid)
            button = find(app, CONVERT) if app is not None else None
        if button is None:
            fail("the window did not appear on the accessibility bus")
        time.sleep(0.5)
        if os.path.exists(dump):
            fail("converted before it was asked")
        Atspi.Action.do_action(button, 0)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if os.path.exists(dump):
                with open(dump, "rb") as f:
                    if f.read() == b"41 42\r\n":
                        print("PASS: converted on Wayland")
                        return 0
            time.sleep(0.1)
        fail("the convert button did not convert the given file")
    finally:
        if program is not None:
            program.terminate()
            program.wait(10)
        bus.terminate()
        bus.wait(10)


if __name__ == "__main__":
    sys.exit(main())
