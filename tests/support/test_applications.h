// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QFlags>
#include <QString>
#include <QStringList>

// The applications a test installs for itself and the GTK window it shows.
// The desktop files live in a data folder of the test process's own, which
// XDG_DATA_DIRS and XDG_DATA_HOME name; GIO reads those once per process, so
// useOwnApplications() runs in initMain(), before anything touches GIO.
namespace TestApplications {

// Debian's own, which has the GTK bindings (python3-gi).
inline const QString Python = QStringLiteral("/usr/bin/python3");

// XDG's defaults, where Debian's applications and GSettings schemas are.
inline const QStringList SystemDataDirectories { QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share") };

// Whether the system's data folders come after the test's own.
enum class SystemApplications { Hidden, After };

// share/ of the data folder: the first entry of XDG_DATA_DIRS.
QString dataDirectory();
// share/applications/: where the test's desktop files go.
QString applicationsDirectory();
// The applications folder under XDG_DATA_HOME, which starts empty.
QString userApplicationsDirectory();

// Makes the folders and points the environment at them; ends the test
// process when there is no data folder.
void useOwnApplications(SystemApplications system);

// Writes a desktop entry that GIO lists when its Exec program exists, more
// being further lines, to path, with the folders it needs; false when it could not.
bool writeDesktopEntry(const QString &path, const QByteArray &name, const QByteArray &exec,
                       const QByteArray &more = {});

enum class GtkWindowOption {
    // A Gtk.Application with appId as its application id, which GTK puts on
    // X11 as _GTK_APPLICATION_ID; it is on the session bus while it runs.
    // Otherwise appId is the program name, which GTK gives Wayland as the app id.
    Application = 0x1,
    // Prints "mapped" on a line of its own once the window is mapped.
    SaysMapped = 0x2,
};
Q_DECLARE_FLAGS(GtkWindowOptions, GtkWindowOption)

// The arguments of Python for a program that shows one GTK window titled
// title and ends when the window is gone.
QStringList gtkWindowArguments(const QString &appId, const QString &title, GtkWindowOptions options = {});

} // namespace TestApplications

Q_DECLARE_OPERATORS_FOR_FLAGS(TestApplications::GtkWindowOptions)
