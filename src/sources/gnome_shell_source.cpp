// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "gnome_shell_source.h"

#include "application_lookup.h"
#include "bus_call.h"
#include "bus_reply.h"
#include "console.h"
#include "gnome_shell_names.h"

#include <QDBusArgument>
#include <QDBusReply>
#include <QVariantMap>

#include <chrono>

namespace {

// The shell answers from its main loop, which an animation or a busy
// extension may hold for a moment; longer than this it is not answering.
constexpr auto CallTimeout = std::chrono::milliseconds(3000);
// Texts from the shell are the windows' own: a title may be any length.
constexpr qsizetype TextLengthLimit = 1024;
// A desktop file id, as GNOME gives it, ends so.
const QString DesktopSuffix = QStringLiteral(".desktop");

const QString InitialWindowFailedPrefix = QStringLiteral("获取初始活动窗口失败: ");
const QString InvalidWindowPrefix = QStringLiteral("GNOME Shell扩展发来的窗口信息无效: ");

// What the extension says of a window; any entry may be missing.
struct FocusedWindow
{
    QString id;
    QString shellAppId;
    QString shellAppName;
    QString appId;
    QString wmClass;
    QString wmClassInstance;
    QString title;
    qint64 pid = 0;
};

// An entry of the type it should be sent as; std::nullopt when it is
// missing, or not of that type, which error then tells.
template<typename Value>
std::optional<Value> entry(const QVariantMap &fields, const QString &key, const char *signature, QString &error)
{
    const auto found = fields.constFind(key);
    if (found == fields.constEnd() || !error.isEmpty())
        return std::nullopt;
    if (found->metaType() != QMetaType::fromType<Value>()) {
        error = QStringLiteral("%1: 类型应为 %2").arg(key, QLatin1String(signature));
        return std::nullopt;
    }
    return found->value<Value>();
}

QString boundedText(const QVariantMap &fields, const QString &key, QString &error)
{
    return entry<QString>(fields, key, "s", error).value_or(QString()).left(TextLengthLimit);
}

// The message's one a{sv} argument; std::nullopt for no window in front.
std::optional<FocusedWindow> readWindow(const QDBusMessage &message, QString &error)
{
    if (message.signature() != QLatin1String("a{sv}")) {
        error = QStringLiteral("参数类型为 (%1)，应为 (a{sv})").arg(message.signature().left(TextLengthLimit));
        return std::nullopt;
    }
    const QVariantMap fields = qdbus_cast<QVariantMap>(message.arguments().constFirst());
    if (fields.isEmpty())
        return std::nullopt;
    FocusedWindow window;
    if (const std::optional<qulonglong> id = entry<qulonglong>(fields, gnomeshell::WindowId, "t", error))
        window.id = QString::number(*id);
    window.shellAppId = boundedText(fields, gnomeshell::ShellAppId, error);
    window.shellAppName = boundedText(fields, gnomeshell::ShellAppName, error);
    window.appId = boundedText(fields, gnomeshell::AppId, error);
    window.wmClass = boundedText(fields, gnomeshell::WmClass, error);
    window.wmClassInstance = boundedText(fields, gnomeshell::WmClassInstance, error);
    window.title = boundedText(fields, gnomeshell::Title, error);
    window.pid = entry<uint>(fields, gnomeshell::Pid, "u", error).value_or(0);
    if (!error.isEmpty())
        return std::nullopt;
    if (window.id.isEmpty()) {
        error = gnomeshell::WindowId + QStringLiteral(": 缺少");
        return std::nullopt;
    }
    return window;
}

// Named by the desktop file that GNOME matched or the window names, else as
// GNOME names it, else by what the window calls itself.
std::optional<AppInfo> nameWindow(const FocusedWindow &window, const DesktopFiles &desktopFiles)
{
    WindowIdentity identity;
    QString shellId = window.shellAppId;
    if (shellId.endsWith(DesktopSuffix))
        shellId.chop(DesktopSuffix.size());
    for (const QString &id : { shellId, window.appId }) {
        if (!id.isEmpty())
            identity.desktopIds << id;
    }
    identity.windowClass = window.wmClass;
    identity.windowInstance = window.wmClassInstance;
    identity.pid = window.pid;
    if (const std::optional<DesktopFile> file = desktopFiles.find(identity))
        return AppInfo { file->name, file->path, window.id };
    for (const QString &name : { window.shellAppName, window.appId, window.wmClass, window.title }) {
        if (!name.isEmpty())
            return AppInfo { name, QString(), window.id };
    }
    return std::nullopt;
}

} // namespace

GnomeShellSource::GnomeShellSource(const QDBusConnection &bus, const DesktopFiles &desktopFiles, Clocks clocks,
                                   QObject *parent)
    : WindowSource(parent), session_bus(bus), _desktop_files(desktopFiles), _clocks(std::move(clocks)), _bus_loss(bus),
      _extension(bus, gnomeshell::Service)
{
    connect(&_extension, &ServiceOwner::appeared, this, &GnomeShellSource::_on_appeared);
    connect(&_extension, &ServiceOwner::left, this, &GnomeShellSource::_on_left);
    connect(&_extension, &ServiceOwner::missing, this, [this] {
        if (_starting)
            _start_failed();
    });
    connect(&_bus_loss, &BusLoss::lost, this, &GnomeShellSource::_on_bus_lost);
}

GnomeShellSource::~GnomeShellSource() = default;

void GnomeShellSource::start()
{
    if (_starting || _bus_lost)
        return;
    if (_following && _trusted) {
        // Started again: asked again what is in front.
        _starting = true;
        _ask_focused(true);
        return;
    }
    if (!session_bus.isConnected()) {
        fail_without_session_bus(QStringLiteral("GNOME Shell"));
        return;
    }
    if (!_subscribed) {
        // Subscribed without naming the service, which would make Qt ask the
        // bus for its owner and wait; the slot hears only the extension followed.
        _subscribed = session_bus.connect(QString(), gnomeshell::Path, gnomeshell::Interface, gnomeshell::FocusChanged,
                                          this, SLOT(_on_focus_changed_slot(QDBusMessage)));
    }
    if (!_subscribed) {
        console::writeLine(QStringLiteral("连接FocusChanged信号失败"));
        Q_EMIT started(false);
        return;
    }
    _starting = true;
    _extension.lookUp();
}

void GnomeShellSource::request_active_app()
{
    // A shell that is away reports the window in front as soon as it is back.
    if (_trusted && _following && !_bus_lost)
        _ask_focused(false);
}

void GnomeShellSource::_start_failed()
{
    console::writeLine(QStringLiteral("GNOME Shell扩展 %1 没有启用").arg(gnomeshell::ExtensionUuid));
    _starting = false;
    Q_EMIT unavailable(QStringLiteral("GNOME Shell里没有启用Tamsivo的扩展 %1：请用命令 gnome-extensions enable %1 "
                                      "启用它；刚安装的扩展可能要注销并重新登录后才能启用")
                               .arg(gnomeshell::ExtensionUuid));
    Q_EMIT started(false);
}

void GnomeShellSource::_on_appeared(bool just_appeared)
{
    if (just_appeared && _following)
        console::writeLine(QStringLiteral("GNOME Shell扩展回到了会话DBus"));
    // Any program may own the extension's name; only the shell's own
    // connection is believed. The answer goes with an owner that leaves.
    const QString owner = _extension.owner();
    buscall::send(session_bus, buscall::nameOwner(gnomeshell::ShellService), CallTimeout, _extension.ownerContext(),
                  [this, owner](const QDBusMessage &reply) {
                      const QDBusReply<QString> shell(reply);
                      if (shell.isValid() && shell.value() == owner) {
                          _trusted = true;
                          _ask_focused(!_following);
                          return;
                      }
                      console::writeLine(QStringLiteral("%1 的所有者 %2 不是GNOME Shell，不予理会")
                                                 .arg(gnomeshell::Service, owner));
                      if (_starting)
                          _start_failed();
                  });
}

void GnomeShellSource::_on_left()
{
    const bool was_trusted = _trusted;
    _trusted = false;
    _asking = false;
    _ask_connecting = false;
    if (_bus_lost)
        return;
    if (_starting) {
        // Gone before start-up could finish; followed again when it returns.
        _start_failed();
        return;
    }
    if (!was_trusted)
        return;
    console::writeLine(QStringLiteral("GNOME Shell扩展已离开会话DBus"));
    _window.clear();
    // Until the shell is back nobody can tell what is in front.
    Q_EMIT active_app_changed(std::nullopt, _clocks.now());
}

void GnomeShellSource::_on_bus_lost()
{
    if (_bus_lost)
        return;
    _bus_lost = true;
    _trusted = false;
    _asking = false;
    const bool was_starting = _starting;
    _starting = false;
    Q_EMIT stopped(SessionBusLostReason);
    if (was_starting)
        Q_EMIT started(false);
}

void GnomeShellSource::_ask_focused(bool connecting)
{
    _ask_connecting = _ask_connecting || connecting;
    // The answer to the question already asked tells it.
    if (_asking)
        return;
    _asking = true;
    _extension.call(gnomeshell::Path, gnomeshell::Interface, gnomeshell::GetFocused, {}, CallTimeout,
                    [this](const QDBusMessage &reply) {
                        const ClockReading announced = _clocks.now();
                        const bool finishes_connecting = _ask_connecting;
                        _asking = false;
                        _ask_connecting = false;
                        if (reply.type() == QDBusMessage::ReplyMessage) {
                            _take_window(reply, announced, false);
                        } else {
                            // The announcements to come tell the window in front.
                            const QString why = busreply::isUnanswered(reply)
                                    ? QStringLiteral("GNOME Shell扩展没有应答")
                                    : reply.errorName().left(TextLengthLimit);
                            console::writeLine(InitialWindowFailedPrefix + why);
                        }
                        if (finishes_connecting)
                            _finish_connecting();
                    });
}

void GnomeShellSource::_finish_connecting()
{
    console::writeLine(QStringLiteral("成功连接到GNOME Shell扩展 %1").arg(gnomeshell::ExtensionUuid));
    _following = true;
    if (_starting) {
        _starting = false;
        Q_EMIT started(true);
    } else {
        Q_EMIT connected();
    }
}

void GnomeShellSource::_on_focus_changed_slot(const QDBusMessage &message)
{
    // Heard from whoever sends it; only the extension on the shell's own
    // connection counts, and only once what is in front has been answered.
    if (!_trusted || _asking || !_extension.sentByOwner(message))
        return;
    _take_window(message, _clocks.now(), true);
}

void GnomeShellSource::_take_window(const QDBusMessage &message, const ClockReading &announced, bool announced_change)
{
    QString error;
    const std::optional<FocusedWindow> window = readWindow(message, error);
    if (!error.isEmpty()) {
        // Not what the extension sends: nothing is known to have changed.
        console::writeLine(InvalidWindowPrefix + error);
        return;
    }
    const QString id = window ? window->id : QString();
    if (announced_change) {
        // The window already reported announced again has not changed.
        if (id == _window)
            return;
        console::writeLine(QStringLiteral("窗口变化: %1 -> %2").arg(_window, id));
    }
    _window = id;
    if (!window) {
        Q_EMIT active_app_changed(std::nullopt, announced);
        return;
    }
    console::writeLine(QStringLiteral("窗口路径: %1").arg(id));
    Q_EMIT active_app_changed(nameWindow(*window, _desktop_files), announced);
}
