#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 Tamsivo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""What AT-SPI shows of one application, as a screen reader sees it.

atspi_probe.py APPLICATION SECONDS

Prints one line per accessible object of the application, "role<TAB>name",
then, for SECONDS, every change of an object's name as
"name-changed<TAB>role<TAB>new name". Exits 1 if the application does not
appear on the accessibility bus in time.
"""

import sys
import time

import pyatspi
from gi.repository import GLib

APPEAR_TIMEOUT_S = 10
POLL_S = 0.2


def find_application(name):
    deadline = time.monotonic() + APPEAR_TIMEOUT_S
    while time.monotonic() < deadline:
        for application in pyatspi.Registry.getDesktop(0):
            # A window is there once the application has a child.
            if application is not None and application.name == name and application.childCount > 0:
                return application
        time.sleep(POLL_S)
    return None


def one_line(text):
    return (text or "").replace("\t", " ").replace("\n", " ")


def walk(accessible):
    print(f"{accessible.getRoleName()}\t{one_line(accessible.name)}")
    for child in accessible:
        if child is not None:
            walk(child)


def main():
    name, seconds = sys.argv[1], float(sys.argv[2])
    application = find_application(name)
    if application is None:
        print(f"{name} did not appear on the accessibility bus", file=sys.stderr)
        return 1
    walk(application)

    def name_changed(event):
        if event.source.getApplication() == application:
            print(f"name-changed\t{event.source.getRoleName()}\t{one_line(str(event.any_data))}", flush=True)

    pyatspi.Registry.registerEventListener(name_changed, "object:property-change:accessible-name")
    GLib.timeout_add(int(seconds * 1000), pyatspi.Registry.stop)
    pyatspi.Registry.start()
    return 0


if __name__ == "__main__":
    sys.exit(main())
