// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "bamf_daemon.h"

#include "bamf_names.h"
#include "bus_call.h"

#include <QDBusReply>

#include <algorithm>

namespace {

// The bus's own question of which names it can start.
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
    : QObject(parent), _bus(bus), _name(bus, bamf::Service), _restartPause(FirstRestartPause)
{
    _restartTimer.setSingleShot(true);
    connect(&_restartTimer, &QTimer::timeout, this, [this] { _startDaemon(false); });
    connect(&_name, &ServiceOwner::appeared, this, &BamfDaemon::_onAppeared);
    connect(&_name, &ServiceOwner::left, this, &BamfDaemon::_onLeft);
    connect(&_name, &ServiceOwner::missing, this, [this] {
        if (_lookingUp)
            Q_EMIT missing();
    });
}

BamfDaemon::~BamfDaemon() = default;

void BamfDaemon::lookUp()
{
    _lookingUp = true;
    _name.lookUp();
}

void BamfDaemon::_onAppeared(bool justAppeared)
{
    // Found running, it was there before it was asked for, unless this
    // program had it started.
    const bool appeared = justAppeared || _activated;
    _lookingUp = false;
    _activated = false;
    _restartTimer.stop();
    Q_EMIT ownerFound(appeared);
}

void BamfDaemon::_onLeft()
{
    Q_EMIT left();
    _scheduleRestart();
}

void BamfDaemon::startOnDemand()
{
    buscall::send(_bus, buscall::activatableNames(), CallTimeout, this, [this](const QDBusMessage &reply) {
        if (!_lookingUp || _name.hasOwner())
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
    if (_name.hasOwner())
        return;
    buscall::send(_bus, buscall::startService(bamf::Service), ActivationTimeout, this,
                  [this, startingUp](const QDBusMessage &reply) {
                      // Its name's new owner, announced first, has been followed already.
                      if (_name.hasOwner())
                          return;
                      if (reply.type() == QDBusMessage::ReplyMessage) {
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
                      _scheduleRestart();
                  });
}

void BamfDaemon::_scheduleRestart()
{
    if (_name.hasOwner() || _restartTimer.isActive())
        return;
    if (_activatable) {
        _restartTimer.start(_restartPause);
        return;
    }
    buscall::send(_bus, buscall::activatableNames(), CallTimeout, this, [this](const QDBusMessage &reply) {
        _activatable = buscall::lists(reply, bamf::Service);
        if (_activatable && !_name.hasOwner())
            _restartTimer.start(_restartPause);
    });
}
