// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class CallBudget;
class QDBusPendingCallWatcher;

// Tells when the user is away, from logind on the system bus: the machine
// going to sleep and waking, and the program's own login session being
// locked and unlocked. Only logind itself is heard, never a look-alike. While
// awake it holds a delay on sleep, so that whoever follows preparing_for_sleep
// is done before the machine sleeps. Where there is no logind it says nothing.
class LogindSource : public QObject
{
    Q_OBJECT

public:
    explicit LogindSource(const QDBusConnection &system_bus, QObject *parent = nullptr);
    ~LogindSource() override;

    // Finds logind and the program's session and reads whether it is locked;
    // every call is bounded, so a logind that does not answer costs little.
    void start();
    bool is_locked() const { return _locked; }
    // Whether a delay on sleep is held at this moment.
    bool holds_sleep_delay() const { return _sleep_delay.isValid(); }

Q_SIGNALS:
    // The machine is about to sleep; the delay is let go once the handlers return.
    void preparing_for_sleep();
    void woke();
    void lock_changed(bool locked);

private Q_SLOTS:
    void _on_prepare_for_sleep(bool sleeping);
    void _on_properties_changed(const QString &interface, const QVariantMap &changed,
                                const QStringList &invalidated);

private:
    QString _find_session(CallBudget &budget);
    void _read_locked_hint(CallBudget &budget);
    void _set_locked(bool locked);
    void _take_sleep_delay();
    void _release_sleep_delay();

    QDBusConnection _bus;
    QString _session_path;
    bool _started = false;
    bool _locked = false;
    bool _asleep = false;
    QDBusUnixFileDescriptor _sleep_delay;
    QDBusPendingCallWatcher *_pending_delay = nullptr;
};
