// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "real_desktop.h"

#include "private_bus.h"
#include "sources/bamf_names.h"
#include "x_session.h"

#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>

namespace {

// The new paths of ActiveWindowChanged, as BAMF sends them.
class ActiveWindowReports : public QObject
{
    Q_OBJECT

public:
    QStringList newPaths;

public Q_SLOTS:
    // The signal carries the old path first, which is ignored.
    void record(const QString &, const QString &newPath) { newPaths << newPath; }
};

} // namespace

namespace RealDesktop {

QString missingParts()
{
    static const QStringList programs = { QStringLiteral("Xvfb"),       QStringLiteral("openbox"),
                                          QStringLiteral("xdotool"),    QStringLiteral("wmctrl"),
                                          QStringLiteral("xterm"),      QStringLiteral("xeyes"),
                                          QStringLiteral("dbus-daemon") };
    for (const QString &program : programs) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            return QStringLiteral("%1 is not installed (scripts/install-deps.sh test)").arg(program);
    }
    if (!QFileInfo(BamfDaemon).isExecutable() || !QFileInfo::exists(BamfServiceFile))
        return QStringLiteral("bamfdaemon is not installed: %1 or %2 missing").arg(BamfDaemon, BamfServiceFile);
    return {};
}

// The variables must be set before anything starts the BAMF service, since the bus passes them on
// at that moment. The daemon is not started here; startBamfOn() does that. The caller owns the
// bus, which ends when the pointer does.
std::unique_ptr<PrivateBus> startBamfBus(const XSession &x)
{
    auto bus = std::make_unique<PrivateBus>(QStringList { SessionServiceDir });
    if (!bus->isRunning())
        return nullptr;
    QMap<QString, QString> activation = x.displayVariables();
    // Keeps GTK inside bamfdaemon from starting an accessibility bus of its own.
    activation.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    if (!bus->updateActivationEnvironment(activation))
        return nullptr;
    return bus;
}

// The window id is written in decimal: 0x1400003 becomes /org/ayatana/bamf/window/20971523.
QString windowPath(quint64 window)
{
    return QStringLiteral("/org/ayatana/bamf/window/%1").arg(window);
}

bool startBamfOn(QDBusConnection connection, const QString &windowPath, int timeoutMs)
{
    ActiveWindowReports reports;
    connection.connect(bamf::Service, bamf::MatcherPath, bamf::MatcherInterface, QStringLiteral("ActiveWindowChanged"),
                       &reports, SLOT(record(QString, QString)));
    connection.interface()->startService(bamf::Service);
    return QTest::qWaitFor([&] { return reports.newPaths.contains(windowPath); }, timeoutMs);
}

} // namespace RealDesktop

#include "real_desktop.moc"
