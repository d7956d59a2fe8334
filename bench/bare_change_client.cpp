// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The least a program can do for a window change: take BAMF's
// ActiveWindowChanged and make the calls tamsivo makes for it (the three
// lookups the real daemon refuses, Parents, then the application's Name and
// DesktopFile), one after the other, and nothing else. window_change_bench
// runs it beside tamsivo on the same bus as the anchor of a change's cost.
//
// It prints "ready <unique name>" once it listens, and "changed <name>" for
// every change it has resolved.

#include "sources/bamf_names.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <cstdio>

namespace {

const char *const RefusedLookups[] = { "Application", "GetApplication", "application" };

QDBusMessage ask(const QString &path, const QString &interface, const QString &member)
{
    QDBusMessage call = QDBusMessage::createMethodCall(bamf::Service, path, interface, member);
    call.setAutoStartService(false);
    return QDBusConnection::sessionBus().call(call);
}

QString firstString(const QDBusMessage &reply)
{
    return reply.arguments().isEmpty() ? QString() : reply.arguments().constFirst().toString();
}

class BareClient : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void onActiveWindowChanged(const QString &, const QString &newPath)
    {
        if (newPath.isEmpty())
            return;
        for (const char *lookup : RefusedLookups)
            ask(newPath, bamf::ViewInterface, QLatin1String(lookup));
        const QStringList parents =
                ask(newPath, bamf::ViewInterface, QStringLiteral("Parents")).arguments().value(0).toStringList();
        if (parents.isEmpty())
            return;
        const QString name = firstString(ask(parents.constFirst(), bamf::ViewInterface, QStringLiteral("Name")));
        ask(parents.constFirst(), bamf::ApplicationInterface, QStringLiteral("DesktopFile"));
        std::printf("changed %s\n", qPrintable(name));
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    BareClient client;
    if (!bus.connect(bamf::Service, bamf::MatcherPath, bamf::MatcherInterface, QStringLiteral("ActiveWindowChanged"),
                     &client, SLOT(onActiveWindowChanged(QString, QString)))) {
        std::fprintf(stderr, "cannot listen to ActiveWindowChanged\n");
        return 1;
    }
    std::printf("ready %s\n", qPrintable(bus.baseService()));
    std::fflush(stdout);
    return app.exec();
}

#include "bare_change_client.moc"
