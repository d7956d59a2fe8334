// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The xcb connection on an X display of the test's own: replies and errors
// reach the handlers of their own requests, events come out, the connection
// can be let go and opened again from within a handler, and a server that
// ends breaks it once.

#include "child_process.h"
#include "sources/xcb_connection.h"
#include "x_session.h"

#include <QSignalSpy>
#include <QTest>

#include <xcb/xcb.h>

#include <cstring>
#include <memory>

namespace {

constexpr int ReplyTimeoutMs = 5000;
// How long a handler that must not run is given to run all the same.
constexpr int QuietMs = 300;

// Atoms the X protocol predefines: interning one answers its fixed number.
constexpr std::uint32_t WmNameAtom = 39;
constexpr std::uint32_t WmClassAtom = 67;

// A window id no client has made.
constexpr std::uint32_t NoSuchWindow = 0x1;

unsigned int internAtom(XcbConnection &connection, const char *name)
{
    return xcb_intern_atom(connection.handle(), 0, static_cast<std::uint16_t>(std::strlen(name)), name).sequence;
}

unsigned int readProperty(XcbConnection &connection, std::uint32_t window)
{
    return xcb_get_property(connection.handle(), 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1).sequence;
}

// What a handler was given: the interned atom, or 0 with no reply, and the error.
QString answerText(const void *reply, std::uint8_t error)
{
    const auto *interned = static_cast<const xcb_intern_atom_reply_t *>(reply);
    return QStringLiteral("atom %1 error %2").arg(interned ? interned->atom : 0).arg(error);
}

} // namespace

class XcbConnectionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void repliesAndErrorsReachTheirOwnHandlers();
    void eventsComeOut();
    void closedAndOpenedAgainFromAHandler();
    void serverEndingBreaksItOnce();
    void noDisplayToOpen_data();
    void noDisplayToOpen();
    void rootOfTheScreenTheDisplayNames();

private:
    std::unique_ptr<XSession> _x;
};

void XcbConnectionTest::initTestCase()
{
    _x = std::make_unique<XSession>();
    QVERIFY2(_x->isRunning(), qPrintable(_x->errorString()));
}

void XcbConnectionTest::repliesAndErrorsReachTheirOwnHandlers()
{
    XcbConnection connection;
    QVERIFY(connection.open(_x->display()));
    QStringList answers;
    const auto record = [&](const QString &request) {
        return [&answers, request](const void *reply, std::uint8_t error) {
            answers << request + QStringLiteral(": ") + answerText(reply, error);
        };
    };
    connection.expect(internAtom(connection, "WM_NAME"), record(QStringLiteral("WM_NAME")));
    connection.expect(readProperty(connection, NoSuchWindow), record(QStringLiteral("no such window")));
    connection.expect(internAtom(connection, "WM_CLASS"), record(QStringLiteral("WM_CLASS")));
    connection.flush();

    const QStringList expected {
        QStringLiteral("WM_NAME: atom %1 error 0").arg(WmNameAtom),
        QStringLiteral("no such window: atom 0 error %1").arg(XCB_WINDOW),
        QStringLiteral("WM_CLASS: atom %1 error 0").arg(WmClassAtom),
    };
    QTRY_COMPARE_WITH_TIMEOUT(answers, expected, ReplyTimeoutMs);
}

void XcbConnectionTest::eventsComeOut()
{
    XcbConnection connection;
    QVERIFY(connection.open(_x->display()));
    xcb_atom_t ours = XCB_ATOM_NONE;
    std::uint32_t changedWindow = XCB_WINDOW_NONE;
    connect(&connection, &XcbConnection::eventArrived, this, [&](const void *event) {
        // The window manager changes the root window's properties too.
        const auto *notify = static_cast<const xcb_property_notify_event_t *>(event);
        if ((notify->response_type & ~0x80) == XCB_PROPERTY_NOTIFY && ours != XCB_ATOM_NONE && notify->atom == ours)
            changedWindow = notify->window;
    });
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection.handle(), connection.root(), XCB_CW_EVENT_MASK, &mask);
    // Sent from within a handler: its event is taken like any other.
    connection.expect(internAtom(connection, "TAMSIVO_XCB_CONNECTION_TEST"), [&](const void *reply, std::uint8_t) {
        QVERIFY(reply);
        ours = static_cast<const xcb_intern_atom_reply_t *>(reply)->atom;
        const char value = 'x';
        xcb_change_property(connection.handle(), XCB_PROP_MODE_REPLACE, connection.root(), ours, XCB_ATOM_STRING, 8, 1,
                            &value);
        connection.flush();
    });
    connection.flush();

    QTRY_COMPARE_WITH_TIMEOUT(changedWindow, connection.root(), ReplyTimeoutMs);
}

void XcbConnectionTest::closedAndOpenedAgainFromAHandler()
{
    XcbConnection connection;
    QVERIFY(connection.open(_x->display()));
    QStringList answers;
    connection.expect(internAtom(connection, "WM_NAME"), [&](const void *reply, std::uint8_t error) {
        answers << answerText(reply, error);
        connection.close();
        QVERIFY(connection.open(_x->display()));
        connection.expect(internAtom(connection, "WM_CLASS"), [&](const void *again, std::uint8_t againError) {
            answers << answerText(again, againError);
        });
        connection.flush();
    });
    // Let go with the old connection: never answered.
    connection.expect(internAtom(connection, "WM_NAME"),
                      [&](const void *, std::uint8_t) { answers << QStringLiteral("old connection"); });
    connection.flush();

    const QStringList expected { QStringLiteral("atom %1 error 0").arg(WmNameAtom),
                                 QStringLiteral("atom %1 error 0").arg(WmClassAtom) };
    QTRY_COMPARE_WITH_TIMEOUT(answers, expected, ReplyTimeoutMs);
    QTest::qWait(QuietMs);
    QCOMPARE(answers, expected);
    QVERIFY(connection.isOpen());
}

void XcbConnectionTest::serverEndingBreaksItOnce()
{
    auto x = std::make_unique<XSession>();
    QVERIFY2(x->isRunning(), qPrintable(x->errorString()));
    XcbConnection connection;
    QVERIFY(connection.open(x->display()));
    QSignalSpy broken(&connection, &XcbConnection::broken);
    x.reset();

    QTRY_COMPARE_WITH_TIMEOUT(broken.size(), 1, ReplyTimeoutMs);
    QVERIFY(!connection.isOpen());
    QVERIFY(!connection.handle());
    QTest::qWait(QuietMs);
    QCOMPARE(broken.size(), 1);
}

void XcbConnectionTest::noDisplayToOpen_data()
{
    QTest::addColumn<QString>("display");
    QTest::newRow("empty name") << QString();
    QTest::newRow("not a display name") << QStringLiteral("no display here");
}

void XcbConnectionTest::noDisplayToOpen()
{
    QFETCH(QString, display);
    // Where xcb would fall back on $DISPLAY, a display is there to take.
    qputenv("DISPLAY", _x->display().toUtf8());
    XcbConnection connection;
    QVERIFY(!connection.open(display));
    QVERIFY(!connection.isOpen());
    QVERIFY(!connection.handle());
}

void XcbConnectionTest::rootOfTheScreenTheDisplayNames()
{
    // A server of two screens, which the test's own X session is not.
    ChildProcess server;
    QVERIFY2(server.start(QStringLiteral("Xvfb"),
                          { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                            QStringLiteral("0"), QStringLiteral("640x480x24"), QStringLiteral("-screen"),
                            QStringLiteral("1"), QStringLiteral("800x600x24") }),
             qPrintable(server.errorString()));
    const std::optional<QByteArray> number = server.readLine();
    QVERIFY2(number, qPrintable(server.errorString()));
    const QString display = QLatin1Char(':') + QString::fromLatin1(number->trimmed());

    XcbConnection first;
    XcbConnection second;
    QVERIFY(first.open(display + QStringLiteral(".0")));
    QVERIFY(second.open(display + QStringLiteral(".1")));
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(first.handle()));
    QCOMPARE(screens.rem, 2);
    QCOMPARE(first.root(), screens.data->root);
    xcb_screen_next(&screens);
    QCOMPARE(second.root(), screens.data->root);
}

QTEST_GUILESS_MAIN(XcbConnectionTest)
#include "tst_xcb_connection.moc"
