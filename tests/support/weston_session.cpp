// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "weston_session.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTest>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds WestonStartTimeout { 10000 };
constexpr int PollIntervalMs = 50;

// Inside a runtime directory nobody else uses, so a fixed name is the session's own.
const QString SocketName = QStringLiteral("wayland-weston");

// Whether a server listens on the Unix socket at path.
bool acceptsConnections(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (std::size_t(name.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

} // namespace

WestonSession::WestonSession()
{
    start();
}

WestonSession::~WestonSession()
{
    _weston.stop();
}

bool WestonSession::isRunning() const
{
    return !_waylandDisplay.isEmpty() && _weston.isRunning();
}

bool WestonSession::start()
{
    if (!_runtimeDir.isValid())
        return fail(QStringLiteral("cannot create a runtime directory"));
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("HOME"), _runtimeDir.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), _runtimeDir.path());
    if (!_weston.start(QStringLiteral("weston"),
                       { QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--shell=kiosk-shell.so"),
                         QStringLiteral("--no-config"), QStringLiteral("--idle-time=0"),
                         QStringLiteral("--socket=") + SocketName },
                       environment))
        return fail(_weston.errorString());

    // The socket file exists a moment before weston listens on it: ready once it takes a connection.
    const QString path = _runtimeDir.filePath(SocketName);
    const QDeadlineTimer deadline(WestonStartTimeout);
    while (!acceptsConnections(path)) {
        if (!_weston.isRunning())
            return fail(_weston.errorString());
        if (deadline.hasExpired())
            return fail(QStringLiteral("weston opened no socket in time"));
        QTest::qWait(PollIntervalMs);
    }
    _waylandDisplay = path;
    return true;
}

bool WestonSession::fail(const QString &reason)
{
    _errorString = reason;
    return false;
}
