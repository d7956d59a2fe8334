// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "daemon_probe.h"

#include "bamf_daemon.h"
#include "bamf_names.h"
#include "bus_reply.h"

#include <chrono>

namespace {

// Each question to a daemon that stopped answering.
constexpr auto ProbeTimeout = std::chrono::milliseconds(5000);

} // namespace

DaemonProbe::DaemonProbe(const BamfDaemon &daemon, QObject *parent) : QObject(parent), _daemon(daemon)
{ }

void DaemonProbe::start()
{
    _waiting = true;
    if (_asking)
        return;
    _asking = true;
    // A daemon that leaves takes the question with it.
    _daemon.name().call(bamf::MatcherPath, bamf::MatcherInterface, bamf::ActiveWindow, {}, ProbeTimeout,
                        [this](const QDBusMessage &reply) {
                            _asking = false;
                            if (!_waiting)
                                return;
                            if (busreply::isUnanswered(reply)) {
                                start();
                                return;
                            }
                            _waiting = false;
                            if (reply.type() != QDBusMessage::ReplyMessage)
                                return;
                            const busreply::Text path = busreply::readOptionalString(reply);
                            if (path.ok())
                                Q_EMIT answering(path.value);
                        });
}
