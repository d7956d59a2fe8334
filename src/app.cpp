// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "config.h"
#include "console.h"
#include "qt_translation.h"
#include "sources/chosen_window_source.h"
#include "sources/desktop_files.h"
#include "sources/logind_source.h"
#include "tracker.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QDBusConnection>
#include <QIcon>
#include <QProcessEnvironment>

#include <chrono>
#include <csignal>
#include <memory>

namespace {

// How long the last console lines may take to reach the reader at exit.
constexpr auto ExitDrainTime = std::chrono::seconds(2);

// The sizes data/icons/ holds rendered from the SVG, compiled in as
// :/icons/NxN.png.
constexpr int WindowIconSizes[] = { 16, 22, 24, 32, 48, 64, 128, 256 };

// Each size is decoded only when the platform asks for it. The 512 px
// :/image.png stays out: an X11 window sends every size its icon holds to the
// server, and no window manager shows one larger than 256 px.
QIcon windowIcon()
{
    QIcon icon;
    for (const int size : WindowIconSizes)
        icon.addFile(QStringLiteral(":/icons/%1x%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace

int main(int argc, char *argv[])
{
    // Ctrl+C in the launching terminal ends the program at once.
    std::signal(SIGINT, SIG_DFL);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tamsivo"));
    QApplication::setApplicationVersion(QStringLiteral(TAMSIVO_VERSION));
    // Desktops find the window's name and icon through its desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral(TAMSIVO_APP_ID));
    installQtChineseTranslation(app);

    // The window in front the way the desktop session offers, its
    // applications named by their desktop files; the user's absence from
    // logind on the system bus.
    const DesktopFiles desktopFiles;
    AppUsageTracker tracker(std::make_unique<ChosenWindowSource>(displaySessionOf(
                                                                         QProcessEnvironment::systemEnvironment()),
                                                                 QDBusConnection::sessionBus(), desktopFiles),
                            std::make_unique<LogindSource>(QDBusConnection::systemBus()));
    // Built before tracking starts, so its first table fill sees an empty ledger.
    MainWindow window(tracker);
    window.setWindowIcon(windowIcon());
    window.show();

    // The banner follows the lines of start-up, however long the services take to answer.
    QObject::connect(
            &tracker, &AppUsageTracker::start_finished, &tracker,
            [] { console::writeLine(QStringLiteral("Tamsivo已启动...")); }, Qt::SingleShotConnection);
    tracker.start_tracking();

    const int status = app.exec();
    // The closing lines reach a reader that reads; one that has stopped
    // reading does not keep the program from ending.
    console::waitUntilWritten(QDeadlineTimer(ExitDrainTime));
    return status;
}
