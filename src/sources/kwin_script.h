// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QTemporaryDir;
class ServiceOwner;

// The life of the program's script inside KWin, which runs scripts it is
// given over the session bus. The script (data/kwin/tamsivo-front.js,
// compiled in) is written, with the names of the object it reports to, to
// the user's runtime directory where only the user may read it, loaded under
// a name unique to this program on this bus and run the first of the ways
// this KWin offers. A KWin that has just come onto the bus offers scripting
// a moment later, so it is asked again for a while; a script of ours still
// loaded under the name is unloaded first. When this goes, the script is
// unloaded and its file removed. Every call goes to KWin's current owner
// (ServiceOwner) with a timeout and is answered later.
class KWinScript : public QObject
{
    Q_OBJECT

public:
    // kwin follows KWin's name on bus and outlives this.
    KWinScript(const QDBusConnection &bus, const ServiceOwner &kwin, QObject *parent = nullptr);
    ~KWinScript() override;

    // Unique to this program on this bus, under a prefix of ours.
    const QString &name() const { return _name; }

    // Writes the script where it is not written yet, then loads it into
    // KWin's current owner and runs it: loaded() or failed().
    void load();
    // The bus has gone: nothing more is sent, and the script left in KWin
    // unloads itself once it finds the program gone from the bus.
    void abandon();

Q_SIGNALS:
    // KWin runs the script, which reports the window in front at once.
    void loaded();
    // Why the script could not be written, loaded or run, for the console.
    void failed(const QString &reason);

private:
    void _tryLoad();
    bool _write(QString *error);
    void _loadWritten();
    // Runs the loaded script through the first of the ways KWin offers
    // that this KWin knows, from step on.
    void _run(int id, int step);
    void _loadFailed(const QString &error);

    QDBusConnection _bus;
    const ServiceOwner &_kwin;
    QString _name;
    QString _path;
    // Where the script is written when there is no runtime directory.
    std::unique_ptr<QTemporaryDir> _privateDir;
    // Holds what the current load awaits from KWin's owner: a child of the
    // owner's context, so it goes when the owner leaves or when this goes.
    QPointer<QObject> _calls;
    // Tries of this owner to load the script.
    int _loadTries = 0;
    bool _abandoned = false;
};
