// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "x11_source.h"

#include "application_lookup.h"
#include "console.h"

#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

namespace {

// A local X server answers within milliseconds; one that leaves a request
// unanswered longer than this is stalled, and the change counts as no
// application.
constexpr auto ReplyTimeout = std::chrono::milliseconds(2000);

// The longest property read, in 32-bit units: far beyond any real class or
// title, and a bound on what a window can make the program hold.
constexpr std::uint32_t TextLengthLimit = 1024;

// The atoms interned at start, by their index in AtomNames.
enum Atom : std::size_t {
    NetActiveWindow,
    GtkApplicationId,
    KdeDesktopFile,
    NetWmPid,
    NetWmVisibleName,
    NetWmName,
    AtomCount,
};
const std::array<const char *, AtomCount> AtomNames { "_NET_ACTIVE_WINDOW",       "_GTK_APPLICATION_ID",
                                                      "_KDE_NET_WM_DESKTOP_FILE", "_NET_WM_PID",
                                                      "_NET_WM_VISIBLE_NAME",     "_NET_WM_NAME" };

// What BAMF (through libwnck) calls a window without any title.
const QString UntitledWindowName = QStringLiteral("Untitled window");

QString windowText(std::uint32_t window)
{
    return window == XCB_WINDOW_NONE ? QString() : QStringLiteral("0x%1").arg(window, 8, 16, QLatin1Char('0'));
}

const xcb_get_property_reply_t *propertyReply(const void *reply)
{
    return static_cast<const xcb_get_property_reply_t *>(reply);
}

// The 32-bit value of a property of that type, or nothing.
std::optional<std::uint32_t> cardinalOf(const void *reply, xcb_atom_t type)
{
    const xcb_get_property_reply_t *property = propertyReply(reply);
    if (!property || property->type != type || property->format != 32
        || xcb_get_property_value_length(property) < int(sizeof(std::uint32_t)))
        return std::nullopt;
    return *static_cast<const std::uint32_t *>(xcb_get_property_value(property));
}

// The bytes of an 8-bit property of any type, as much as was read.
QByteArray bytesOf(const void *reply)
{
    const xcb_get_property_reply_t *property = propertyReply(reply);
    if (!property || property->format != 8)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(property)),
                      xcb_get_property_value_length(property));
}

// A window's text, any bytes it holds: up to its first NUL, invalid UTF-8
// replaced.
QString textOf(const QByteArray &bytes)
{
    const qsizetype end = bytes.indexOf('\0');
    return QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
}

} // namespace

// The replies about one window, filled in as they arrive.
struct X11Source::WindowProperties
{
    std::uint32_t window = 0;
    QStringList desktopIds { QString(), QString() };
    QString windowClass;
    QString windowInstance;
    qint64 pid = 0;
    // Its titles, the one the window manager shows first.
    QStringList names { QString(), QString(), QString() };
    int waiting = 0;
    bool gone = false;
};

X11Source::X11Source(const DesktopFiles &desktopFiles, Clocks clocks, QObject *parent)
    : WindowSource(parent), _desktop_files(desktopFiles), _clocks(std::move(clocks))
{
    connect(&_xcb, &XcbConnection::eventArrived, this, &X11Source::_handle_event);
    connect(&_xcb, &XcbConnection::broken, this, &X11Source::_connection_broke);
    _timeout.setSingleShot(true);
    // A coarse timer may fire a twentieth early; the bound is the bound.
    _timeout.setTimerType(Qt::PreciseTimer);
    _timeout.setInterval(ReplyTimeout);
    connect(&_timeout, &QTimer::timeout, this, &X11Source::_on_timeout);
}

X11Source::~X11Source() = default;

void X11Source::start()
{
    if (_starting)
        return;
    if (_following) {
        // Started again: asked again what is in front.
        _starting = true;
        _enqueue(WindowChange::Kind::Asked, true);
        return;
    }
    if (!_connect())
        return;
    _starting = true;
    _intern_atoms();
}

void X11Source::request_active_app()
{
    if (_following)
        _enqueue(WindowChange::Kind::Asked);
}

bool X11Source::_connect()
{
    _display = qEnvironmentVariable("DISPLAY");
    _stopped = false;
    if (!_xcb.open(_display)) {
        Q_EMIT unavailable(_display.isEmpty() ? QStringLiteral("没有设置X显示(DISPLAY)，无法跟踪活动窗口")
                                              : QStringLiteral("无法连接到X显示 %1").arg(_display));
        Q_EMIT started(false);
        return false;
    }
    return true;
}

void X11Source::_intern_atoms()
{
    _atoms.assign(AtomCount, XCB_ATOM_NONE);
    _atoms_waiting = AtomCount;
    for (std::size_t atom = 0; atom < AtomCount; ++atom) {
        const char *name = AtomNames.at(atom);
        const xcb_intern_atom_cookie_t cookie =
                xcb_intern_atom(_xcb.handle(), 0, static_cast<std::uint16_t>(std::strlen(name)), name);
        _xcb.expect(cookie.sequence, [this, atom](const void *reply, std::uint8_t) {
            const auto *interned = static_cast<const xcb_intern_atom_reply_t *>(reply);
            if (!interned || interned->atom == XCB_ATOM_NONE) {
                _start_failed(QStringLiteral("无法从X显示 %1 读取活动窗口").arg(_display));
                return;
            }
            _atoms[atom] = interned->atom;
            if (--_atoms_waiting == 0)
                _start_following();
        });
    }
    _timeout.start();
    _xcb.flush();
}

void X11Source::_start_following()
{
    _timeout.stop();
    // Every change of the active window is announced from now on.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(_xcb.handle(), _xcb.root(), XCB_CW_EVENT_MASK, &mask);
    _enqueue(WindowChange::Kind::Asked, true);
}

void X11Source::_start_failed(const QString &reason)
{
    _starting = false;
    _disconnect();
    Q_EMIT unavailable(reason);
    Q_EMIT started(false);
}

void X11Source::_read_property(std::uint32_t window, std::uint32_t property, std::uint32_t type, std::uint32_t length,
                               XcbConnection::ReplyHandler handler)
{
    const xcb_get_property_cookie_t cookie = xcb_get_property(_xcb.handle(), 0, window, property, type, 0, length);
    _xcb.expect(cookie.sequence, std::move(handler));
}

void X11Source::_handle_event(const void *event)
{
    const auto *generic = static_cast<const xcb_generic_event_t *>(event);
    // Errors of requests sent without a reply and other windows' events say
    // nothing about the window in front.
    if ((generic->response_type & ~0x80) != XCB_PROPERTY_NOTIFY || _atoms.size() != AtomCount)
        return;
    const auto *notify = static_cast<const xcb_property_notify_event_t *>(event);
    if (notify->window == _xcb.root() && notify->atom == _atoms[NetActiveWindow])
        _enqueue(WindowChange::Kind::Announced);
}

void X11Source::_connection_broke()
{
    // The server has ended or dropped the connection: nothing more can be
    // told, and nothing is reported but that.
    _disconnect();
    if (_starting) {
        _starting = false;
        Q_EMIT unavailable(QStringLiteral("与X显示 %1 的连接已断开").arg(_display));
        Q_EMIT started(false);
        return;
    }
    if (_stopped)
        return;
    _stopped = true;
    Q_EMIT stopped(QStringLiteral("与X显示 %1 的连接已断开").arg(_display));
}

void X11Source::_disconnect()
{
    _xcb.close();
    _timeout.stop();
    _waiting.clear();
    _current.reset();
    ++_generation;
    _following = false;
}

void X11Source::_enqueue(WindowChange::Kind kind, bool connecting)
{
    WindowChange change;
    change.kind = kind;
    change.connecting = connecting;
    change.announced = _clocks.now();
    _waiting.push(std::move(change));
    _next();
}

void X11Source::_next()
{
    // Called again from within, by a change that ends at once or by a
    // handler of what it reports: the loop below goes on with the rest.
    if (_advancing)
        return;
    _advancing = true;
    while (!_current && !_waiting.isEmpty() && _xcb.isOpen()) {
        WindowChange change = _waiting.takeFirst();
        if (change.kind == WindowChange::Kind::Overflowed) {
            Q_EMIT active_app_changed(std::nullopt, change.announced);
            continue;
        }
        _current = std::move(change);
        _resolve();
    }
    _advancing = false;
}

void X11Source::_resolve()
{
    const quint64 generation = _generation;
    _timeout.start();
    _read_property(_xcb.root(), _atoms[NetActiveWindow], XCB_ATOM_WINDOW, 1,
                   [this, generation](const void *reply, std::uint8_t) {
                       if (generation == _generation && _current)
                           _on_active_window(cardinalOf(reply, XCB_ATOM_WINDOW).value_or(XCB_WINDOW_NONE));
                   });
    _xcb.flush();
}

void X11Source::_on_active_window(std::uint32_t window)
{
    if (_current->kind == WindowChange::Kind::Announced) {
        // A window manager may set the property again to the window already
        // in front; nothing has changed then.
        if (window == _window && _window_known) {
            _finish(std::nullopt, false);
            return;
        }
        console::writeLine(QStringLiteral("窗口变化: %1 -> %2").arg(windowText(_window), windowText(window)));
    }
    _window = window;
    _window_known = false;
    if (window == XCB_WINDOW_NONE) {
        _window_known = true;
        _finish(std::nullopt);
        return;
    }
    console::writeLine(QStringLiteral("窗口路径: %1").arg(windowText(window)));

    // Everything about the window is asked at once and read once all of it
    // has arrived.
    const auto properties = std::make_shared<WindowProperties>();
    properties->window = window;
    const quint64 generation = _generation;
    const auto read = [&](std::uint32_t property, std::uint32_t type, std::uint32_t length,
                          std::function<void(const void *reply)> take) {
        ++properties->waiting;
        _read_property(window, property, type, length,
                       [this, generation, properties, take = std::move(take)](const void *reply, std::uint8_t error) {
                           if (error == XCB_WINDOW)
                               properties->gone = true;
                           else
                               take(reply);
                           if (--properties->waiting == 0 && generation == _generation && _current)
                               _name_window(*properties);
                       });
    };
    read(_atoms[GtkApplicationId], XCB_GET_PROPERTY_TYPE_ANY, TextLengthLimit,
         [properties](const void *reply) { properties->desktopIds[0] = textOf(bytesOf(reply)); });
    read(_atoms[KdeDesktopFile], XCB_GET_PROPERTY_TYPE_ANY, TextLengthLimit,
         [properties](const void *reply) { properties->desktopIds[1] = textOf(bytesOf(reply)); });
    read(XCB_ATOM_WM_CLASS, XCB_GET_PROPERTY_TYPE_ANY, TextLengthLimit, [properties](const void *reply) {
        // The instance and the class, each ended by a NUL.
        const QByteArray bytes = bytesOf(reply);
        const qsizetype end = bytes.indexOf('\0');
        properties->windowInstance = textOf(bytes);
        if (end >= 0)
            properties->windowClass = textOf(bytes.mid(end + 1));
    });
    read(_atoms[NetWmPid], XCB_ATOM_CARDINAL, 1,
         [properties](const void *reply) { properties->pid = cardinalOf(reply, XCB_ATOM_CARDINAL).value_or(0); });
    read(_atoms[NetWmVisibleName], XCB_GET_PROPERTY_TYPE_ANY, TextLengthLimit,
         [properties](const void *reply) { properties->names[0] = textOf(bytesOf(reply)); });
    read(_atoms[NetWmName], XCB_GET_PROPERTY_TYPE_ANY, TextLengthLimit,
         [properties](const void *reply) { properties->names[1] = textOf(bytesOf(reply)); });
    read(XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, TextLengthLimit,
         [properties](const void *reply) { properties->names[2] = textOf(bytesOf(reply)); });
    _xcb.flush();
}

void X11Source::_name_window(const WindowProperties &properties)
{
    if (properties.gone) {
        // Closed before it could be asked: nothing of it is in front.
        console::writeLine(ChangeFailedPrefix + QStringLiteral("窗口 %1 已不存在").arg(windowText(properties.window)));
        _finish(std::nullopt);
        return;
    }
    WindowIdentity identity;
    for (const QString &id : properties.desktopIds) {
        if (!id.isEmpty())
            identity.desktopIds << id;
    }
    identity.windowClass = properties.windowClass;
    identity.windowInstance = properties.windowInstance;
    identity.pid = properties.pid;
    AppInfo app { QString(), QString(), windowText(properties.window) };
    if (const std::optional<DesktopFile> file = _desktop_files.find(identity)) {
        app.name = file->name;
        app.desktop_file = file->path;
    } else {
        // Without a desktop file BAMF names the application by its window's
        // title, as the window manager shows it.
        app.name = UntitledWindowName;
        for (const QString &name : properties.names) {
            if (!name.isEmpty()) {
                app.name = name;
                break;
            }
        }
    }
    _window_known = true;
    _finish(app);
}

void X11Source::_on_timeout()
{
    if (!_current) {
        _start_failed(QStringLiteral("X显示 %1 没有应答，无法读取活动窗口").arg(_display));
        return;
    }
    console::writeLine(ChangeFailedPrefix + QStringLiteral("X服务器没有应答"));
    _finish(std::nullopt);
}

void X11Source::_finish(const std::optional<AppInfo> &app, bool report)
{
    _timeout.stop();
    const WindowChange change = std::move(*_current);
    _current.reset();
    ++_generation;
    if (report)
        Q_EMIT active_app_changed(app, change.announced);
    if (change.connecting) {
        console::writeLine(QStringLiteral("成功连接到X显示 %1").arg(_display));
        _following = true;
        _starting = false;
        Q_EMIT started(true);
        // What was announced meanwhile follows start-up's lines, not within them.
        QMetaObject::invokeMethod(this, &X11Source::_next, Qt::QueuedConnection);
        return;
    }
    _next();
}
