// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "xcb_connection.h"

#include <QByteArray>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <utility>

namespace {

struct FreeDeleter
{
    void operator()(void *memory) const { std::free(memory); }
};

} // namespace

XcbConnection::XcbConnection(QObject *parent) : QObject(parent), _connection(nullptr, xcb_disconnect)
{ }

XcbConnection::~XcbConnection() = default;

bool XcbConnection::open(const QString &display)
{
    close();
    // xcb would take an empty name for $DISPLAY; here it names no display.
    if (display.isEmpty())
        return false;
    int screen = 0;
    _connection.reset(xcb_connect(display.toLocal8Bit().constData(), &screen));
    if (xcb_connection_has_error(_connection.get())) {
        _connection.reset();
        return false;
    }
    // The root of the screen the display names (":0.1" is the second).
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(_connection.get()));
    for (; screens.rem > 1 && screen > 0; --screen)
        xcb_screen_next(&screens);
    _root = screens.data->root;
    _notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(_connection.get()), QSocketNotifier::Read);
    connect(_notifier.get(), &QSocketNotifier::activated, this, &XcbConnection::_drain);
    return true;
}

void XcbConnection::close()
{
    // Often called from within the notifier's own signal, so it goes later.
    if (_notifier) {
        _notifier->setEnabled(false);
        _notifier.release()->deleteLater();
    }
    _pending.clear();
    _connection.reset();
}

void XcbConnection::expect(unsigned int sequence, ReplyHandler handler)
{
    _pending.push_back({ sequence, std::move(handler) });
}

void XcbConnection::flush()
{
    if (!_connection)
        return;
    // xcb may read what the server sent while it writes; that is taken at
    // once, as the descriptor may not turn readable again for it.
    xcb_flush(_connection.get());
    _drain();
}

void XcbConnection::_drain()
{
    // Called again by a handler that sends a request: the loop below takes
    // its reply too.
    if (_draining || !_connection)
        return;
    _draining = true;
    xcb_connection_t *connection = _connection.get();
    // Whoever heard of an event or a reply may have let the connection go,
    // and may have opened another.
    const auto current = [&] { return _connection.get() == connection; };
    bool progressed = true;
    while (progressed && current() && !xcb_connection_has_error(connection)) {
        progressed = false;
        while (current()) {
            const std::unique_ptr<xcb_generic_event_t, FreeDeleter> event { xcb_poll_for_event(connection) };
            if (!event)
                break;
            progressed = true;
            Q_EMIT eventArrived(event.get());
        }
        while (current() && !_pending.empty() && !xcb_connection_has_error(connection)) {
            void *reply = nullptr;
            xcb_generic_error_t *error = nullptr;
            if (!xcb_poll_for_reply(connection, _pending.front().sequence, &reply, &error))
                break;
            const std::unique_ptr<void, FreeDeleter> ownedReply(reply);
            const std::unique_ptr<xcb_generic_error_t, FreeDeleter> ownedError(error);
            // A broken connection answers every request with nothing.
            if (xcb_connection_has_error(connection))
                break;
            progressed = true;
            const ReplyHandler handler = std::move(_pending.front().handler);
            _pending.pop_front();
            handler(reply, error ? error->error_code : 0);
        }
    }
    _draining = false;
    if (_connection && xcb_connection_has_error(_connection.get())) {
        close();
        Q_EMIT broken();
    }
}
