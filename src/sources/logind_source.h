// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "away_source.h"
#include "service_owner.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusUnixFileDescriptor>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

// Tells when the user is away, from logind on the system bus: the machine
// going to sleep and waking, and the program's own login session being
// locked and unlocked. Only logind itself is heard, never a look-alike. While
// awake it holds a delay on sleep, so that whoever follows preparing_for_sleep
// is done before the machine sleeps. Nothing here waits for logind: its
// answers are taken whenever they come, and a logind that starts again is
// asked everything again. Where there is no logind it says nothing.
class LogindSource : public AwaySource, protected QDBusContext
{
    Q_OBJECT

public:
    explicit LogindSource(const QDBusConnection &system_bus, QObject *parent = nullptr);
    ~LogindSource() override;

    // Finds logind and the program's session and asks whether it is locked.
    void start() override;

private Q_SLOTS:
    void _on_prepare_for_sleep(bool sleeping);
    void _on_properties_changed(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    void _on_logind_appeared();
    void _on_logind_left();
    void _find_session();
    void _find_session_by_process();
    void _follow_session(const QString &session_path);
    void _read_locked_hint();
    void _set_locked(bool locked);
    void _take_sleep_delay();
    void _become_ready();
    bool _from_logind() const;
    // Sends a call to logind whose answer reaches handler only while the
    // logind that was asked is still there.
    void _call(const QString &path, const QString &interface, const QString &member, const QVariantList &arguments,
               std::function<void(const QDBusMessage &)> handler);

    QDBusConnection _bus;
    // logind's name on the bus, and what is asked of the logind owning it.
    ServiceOwner _logind;
    QString _session_path;
    bool _started = false;
    bool _ready = false;
    QTimer _ready_timer;
    bool _locked = false;
    bool _asleep = false;
    QDBusUnixFileDescriptor _sleep_delay;
    bool _delay_asked = false;
};
