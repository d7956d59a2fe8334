// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "test_applications.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace TestApplications {

namespace {

// Given to python3 with -c: no file name of ours becomes the name GTK
// gives the program where no app id sets one (WM_CLASS on X11).
const QString GtkWindowProgram = QStringLiteral(R"(import argparse, gi
gi.require_version('Gtk', '3.0')
from gi.repository import GLib, Gtk
parser = argparse.ArgumentParser()
parser.add_argument('--application', action='store_true')
parser.add_argument('--says-mapped', action='store_true')
parser.add_argument('app_id')
parser.add_argument('title')
options = parser.parse_args()

def show(window):
    if options.says_mapped:
        def mapped(*args):
            print('mapped', flush=True)
            window.disconnect(handler)
        handler = window.connect('map-event', mapped)
    window.show_all()

if options.application:
    app = Gtk.Application(application_id=options.app_id)
    app.connect('activate', lambda a: show(Gtk.ApplicationWindow(application=a, title=options.title)))
    app.run([])
else:
    GLib.set_prgname(options.app_id)
    window = Gtk.Window(title=options.title)
    window.connect('destroy', Gtk.main_quit)
    show(window)
    Gtk.main()
)");

// Lives as long as the test process, which GIO reads it in.
QTemporaryDir &dataRoot()
{
    static QTemporaryDir root;
    return root;
}

QString dataHome()
{
    return dataRoot().filePath(QStringLiteral("home"));
}

} // namespace

QString dataDirectory()
{
    return dataRoot().filePath(QStringLiteral("share"));
}

QString applicationsDirectory()
{
    return dataDirectory() + QStringLiteral("/applications");
}

QString userApplicationsDirectory()
{
    return dataHome() + QStringLiteral("/applications");
}

void useOwnApplications(SystemApplications system)
{
    if (!dataRoot().isValid() || !QDir().mkpath(applicationsDirectory()) || !QDir().mkpath(userApplicationsDirectory()))
        qFatal("no data directory for the test's applications");
    QStringList dataDirs { dataDirectory() };
    if (system == SystemApplications::After)
        dataDirs += SystemDataDirectories;
    qputenv("XDG_DATA_DIRS", QFile::encodeName(dataDirs.join(QLatin1Char(':'))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
}

bool writeDesktopEntry(const QString &path, const QByteArray &name, const QByteArray &exec, const QByteArray &more)
{
    const QByteArray entry = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + more;
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly)
            && file.write(entry) == entry.size();
}

QStringList gtkWindowArguments(const QString &appId, const QString &title, GtkWindowOptions options)
{
    QStringList arguments { QStringLiteral("-c"), GtkWindowProgram };
    if (options.testFlag(GtkWindowOption::Application))
        arguments << QStringLiteral("--application");
    if (options.testFlag(GtkWindowOption::SaysMapped))
        arguments << QStringLiteral("--says-mapped");
    // After "--" an app id or title that starts with a dash stays what it is.
    return arguments << QStringLiteral("--") << appId << title;
}

} // namespace TestApplications
