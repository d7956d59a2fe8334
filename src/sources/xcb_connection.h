// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

class QSocketNotifier;
struct xcb_connection_t;

// An xcb connection to an X display, followed by the event loop and never
// waited on: its descriptor is watched with a QSocketNotifier, requests are
// sent without waiting, and each reply or error is handed, when it has
// arrived, to the handler of its request, matched by sequence. Events come
// out as a signal, and so does the server ending or dropping the connection.
class XcbConnection : public QObject
{
    Q_OBJECT

public:
    // Takes the reply of one request, null when it got none, and the code of
    // the error it got instead, 0 when none.
    using ReplyHandler = std::function<void(const void *reply, std::uint8_t error)>;

    explicit XcbConnection(QObject *parent = nullptr);
    ~XcbConnection() override;

    // Connects to the display of that name; false when it cannot, or when
    // the name is empty.
    bool open(const QString &display);
    // Lets the connection go, with every reply still awaited; also from
    // within a handler or a signal of it.
    void close();
    bool isOpen() const { return bool(_connection); }

    // To build requests on; null while closed.
    xcb_connection_t *handle() const { return _connection.get(); }
    // The root window of the display's first screen.
    std::uint32_t root() const { return _root; }

    // handler takes the reply to the request sent with that sequence. Replies
    // are awaited in the order the requests were sent, which is the order
    // the server answers them in.
    void expect(unsigned int sequence, ReplyHandler handler);
    // Sends the requests made so far and takes what has arrived already.
    void flush();

Q_SIGNALS:
    // An event, or the error of a request sent without a reply.
    void eventArrived(const void *event);
    // The server has ended or dropped the connection; it is closed already.
    void broken();

private:
    struct PendingReply
    {
        unsigned int sequence = 0;
        ReplyHandler handler;
    };

    void _drain();

    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t *)> _connection;
    std::unique_ptr<QSocketNotifier> _notifier;
    std::uint32_t _root = 0;
    std::deque<PendingReply> _pending;
    bool _draining = false;
};
