// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>

class BamfDaemon;

// Asks a BAMF daemon that left a call unanswered which window is in front,
// in the background and again until it answers, so that a stalled daemon
// costs one question at a time and none of the changes a wait.
class DaemonProbe : public QObject
{
    Q_OBJECT

public:
    explicit DaemonProbe(const BamfDaemon &daemon, QObject *parent = nullptr);

    // A call went unanswered: waiting from now until the daemon answers.
    void start();
    // The daemon followed has gone, and its question with it: nothing is waited for.
    void stop()
    {
        _waiting = false;
        _asking = false;
    }
    bool isWaiting() const { return _waiting; }

Q_SIGNALS:
    // The daemon answers again and names the window in front now.
    void answering(const QString &windowPath);

private:
    const BamfDaemon &_daemon;
    // Set when a call went unanswered; cleared by the daemon's next answer.
    bool _waiting = false;
    bool _asking = false;
};
