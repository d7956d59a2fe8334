// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "bamf_daemon.h"

#include "bamf_names.h"
#include "bus_call.h"

#include <QDBusReply>
#include <QDBusServiceWatcher>

#include <algorithm>

namespace {

// The bus's own questions about the daemon's name.
constexpr auto CallTimeout = std::chrono::milliseconds(2000);
// Starting the daemon on demand.
constexpr auto ActivationTimeout = std::chrono::milliseconds(2000);
// The pause before the bus is asked again to start a daemon that has gone,
// doubled after each try that brings none.
constexpr auto FirstRestartPause = std::chrono::milliseconds(500);
// From 500 ms the doubling runs 1000, 2000, 4000, 8000, 16000; the next step, 32000, is cut to
// this.
constexpr auto LongestRestartPause = std::chrono::milliseconds(30000);

} // namespace

BamfDaemon::BamfDaemon(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), _bus(bus), _restartPause(FirstRestartPause)
{
    _restartTimer.setSingleShot(true);
    // A try from the timer is not start-up: its failure lengthens the pause instead of emitting
    // cannotStart().
    connect(&_restartTimer, &QTimer::timeout, this, [this] { _startDaemon(false); });
}

BamfDaemon::~BamfDaemon() = default;

void BamfDaemon::watch()
{
    if (_watcher)
        return;
    _watcher = new QDBusServiceWatcher(bamf::Service, _bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &oldOwner, const QString &newOwner) {
                _onOwnerChanged(oldOwner, newOwner);
            });
}

void BamfDaemon::lookUp()
{
    _lookingUp = true;
    buscall::send(_bus, buscall::nameOwner(bamf::Service), CallTimeout, this, [this](const QDBusMessage &reply) {
        // The watcher may have announced an owner while the question was out, or retryLater() may
        // have ended the lookup; this answer is then out of date.
        if (!_lookingUp || !_owner.isEmpty())
            return;
        const QDBusReply<QString> owner(reply);
        _onOwnerFound(owner.isValid() ? owner.value() : QString());
    });
}

void BamfDaemon::_onOwnerFound(const QString &owner)
{
    // _lookingUp stays set here, because startOnDemand() ignores the bus's answer once it is
    // cleared.
    if (owner.isEmpty()) {
        Q_EMIT missing();
        return;
    }
    // Running before it was asked for, unless this program had it started.
    _follow(owner, _activated);
}

void BamfDaemon::startOnDemand()
{
    buscall::send(_bus, buscall::activatableNames(), CallTimeout, this, [this](const QDBusMessage &reply) {
        if (!_lookingUp || !_owner.isEmpty())
            return;
        _activatable = buscall::lists(reply, bamf::Service);
        if (_activatable) {
            _startDaemon(true);
        } else {
            _lookingUp = false;
            Q_EMIT cannotStart();
        }
    });
}

void BamfDaemon::retryLater()
{
    _lookingUp = false;
    _scheduleRestart();
}

// The pause is reset by an answer and not by the name appearing, so a daemon that comes up and
// goes again without answering keeps the pause reached so far.
void BamfDaemon::noteAnswer()
{
    _restartPause = FirstRestartPause;
}

void BamfDaemon::_startDaemon(bool startingUp)
{
    if (!_owner.isEmpty())
        return;
    buscall::send(_bus, buscall::startService(bamf::Service), ActivationTimeout, this,
                  [this, startingUp](const QDBusMessage &reply) {
                      // Its name's new owner, announced first, has been followed already.
                      if (!_owner.isEmpty())
                          return;
                      if (reply.type() == QDBusMessage::ReplyMessage) {
                          // Set before the lookup, whose answer passes it on as justAppeared. If
                          // the daemon is gone again by then, the lookup ends in missing().
                          _activated = true;
                          lookUp();
                          return;
                      }
                      if (startingUp) {
                          _lookingUp = false;
                          Q_EMIT cannotStart();
                      } else {
                          _restartPause = std::min(_restartPause * 2, LongestRestartPause);
                      }
                      // Reached after a failed start of either kind, so tries go on even after
                      // cannotStart(). A failure at start-up leaves the pause as it was; a later
                      // one has doubled it, say from 500 to 1000 ms.
                      _scheduleRestart();
                  });
}

void BamfDaemon::_scheduleRestart()
{
    if (!_owner.isEmpty() || _restartTimer.isActive())
        return;
    // Where the bus is not known to be able to start the daemon, it is asked again first. If it
    // still cannot, no timer runs and only the watcher can bring the daemon back.
    if (_activatable) {
        _restartTimer.start(_restartPause);
        return;
    }
    buscall::send(_bus, buscall::activatableNames(), CallTimeout, this, [this](const QDBusMessage &reply) {
        _activatable = buscall::lists(reply, bamf::Service);
        if (_activatable && _owner.isEmpty())
            _restartTimer.start(_restartPause);
    });
}

void BamfDaemon::_onOwnerChanged(const QString &oldOwner, const QString &newOwner)
{
    if (!oldOwner.isEmpty() && oldOwner == _owner) {
        // Cleared before left() so that its handlers see no owner, and because _follow() takes a
        // new owner only when there is none. A direct handover thus emits left() and then
        // ownerFound().
        _owner.clear();
        Q_EMIT left();
        _scheduleRestart();
    }
    if (!newOwner.isEmpty())
        _follow(newOwner, true);
}

void BamfDaemon::_follow(const QString &owner, bool justAppeared)
{
    // The watcher and a lookup can both report the same owner; the second report ends here, so
    // ownerFound() is emitted once for it.
    if (owner == _owner || !_owner.isEmpty())
        return;
    _owner = owner;
    _lookingUp = false;
    _activated = false;
    _restartTimer.stop();
    // Emitted last, as handlers may read owner() or call back into this object and must find the
    // new state complete.
    Q_EMIT ownerFound(justAppeared);
}
