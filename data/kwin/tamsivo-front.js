// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Run inside KWin for one Tamsivo: tells that program which window is in
// front, when the script starts and at every activation, as one JSON text
// {"window": {...}} or {"window": null} when nothing is. The program writes
// where to send it, and this script's own name, in place of the word below
// when it writes this file.
const receiver = TAMSIVO_RECEIVER;

function describe(window) {
    if (!window)
        return null;
    return {
        desktopFileName: String(window.desktopFileName || ""),
        resourceClass: String(window.resourceClass || ""),
        resourceName: String(window.resourceName || ""),
        caption: String(window.caption || ""),
        pid: Number(window.pid) || 0,
        internalId: String(window.internalId || "")
    };
}

function report(window) {
    callDBus(receiver.service, receiver.path, receiver.interface, receiver.method,
             JSON.stringify({ window: describe(window) }));
    // A program that was killed could not unload its script: the script
    // goes by itself once the program it reports to has left the bus.
    callDBus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
             receiver.service, function (present) {
                 if (present === false)
                     callDBus("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                              receiver.script);
             });
}

// Plasma 6 names them windowActivated and activeWindow, Plasma 5
// clientActivated and activeClient.
const activated = workspace.windowActivated !== undefined ? workspace.windowActivated : workspace.clientActivated;
activated.connect(report);
report(workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient);
