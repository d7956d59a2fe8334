// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The BAMF side of the tracker: the only code that talks to the bus.

#include "tracker.h"

#include "bamf_names.h"
#include "console.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>

namespace {

// Qt introspects the object of a new proxy before it looks at the path, and
// libdbus aborts the process on a message to a malformed one; so a path from
// the bus is checked before any proxy is made for it.
bool isValidObjectPath(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    if (path.size() == 1)
        return true;
    if (path.endsWith(QLatin1Char('/')))
        return false;
    bool previousWasSlash = false;
    for (const QChar c : path) {
        const bool slash = c == QLatin1Char('/');
        if (slash && previousWasSlash)
            return false;
        const char16_t u = c.unicode();
        const bool allowed = slash || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z')
                || (u >= u'0' && u <= u'9') || u == u'_';
        if (!allowed)
            return false;
        previousWasSlash = slash;
    }
    return true;
}

QString dbusSignature(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return value.value<QDBusArgument>().currentSignature();
    const char *signature = QDBusMetaType::typeToSignature(value.metaType());
    return signature ? QString::fromLatin1(signature) : QString::fromLatin1(value.typeName());
}

QString wrongTypeDescription(const QVariant &value, const char *expected)
{
    return QStringLiteral("回复参数类型为 %1，应为 %2")
            .arg(dbusSignature(value), QLatin1String(expected));
}

// The first argument of a reply that carries one; an error reply or a reply
// without arguments is no answer. QDBusAbstractInterface pads a reply without
// arguments with one invalid QVariant, which no bus message can carry.
std::optional<QVariant> firstArgument(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant first = reply.arguments().constFirst();
    if (!first.isValid())
        return std::nullopt;
    return first;
}

// A reply argument read as the type the daemon documents, or why it could not be.
struct ReadResult
{
    QString value;
    QString error;
};

ReadResult readString(const QVariant &argument)
{
    if (argument.metaType() != QMetaType::fromType<QString>())
        return { {}, wrongTypeDescription(argument, "s") };
    return { argument.toString(), {} };
}

// std::nullopt for an empty list, which names no application.
std::optional<ReadResult> readFirstOfStringList(const QVariant &argument)
{
    if (argument.metaType() != QMetaType::fromType<QStringList>())
        return ReadResult { {}, wrongTypeDescription(argument, "as") };
    const QStringList paths = argument.toStringList();
    if (paths.isEmpty())
        return std::nullopt;
    return ReadResult { paths.constFirst(), {} };
}

// Asks the window for its application's object path, trying each way BAMF
// versions have offered until one names a path.
QString findApplicationPath(QDBusInterface &window)
{
    static const char *const directMethods[] = { "Application", "GetApplication", "application" };
    for (const char *method : directMethods) {
        const std::optional<QVariant> argument = firstArgument(window.call(QLatin1String(method)));
        if (!argument)
            continue;
        const ReadResult path = readString(*argument);
        if (!path.error.isEmpty()) {
            console::writeLine(QStringLiteral("%1方法失败: %2").arg(QLatin1String(method), path.error));
            continue;
        }
        console::writeLine(QStringLiteral("通过%1方法获取应用路径: %2").arg(QLatin1String(method), path.value));
        if (!path.value.isEmpty())
            return path.value;
    }

    const std::optional<QVariant> argument = firstArgument(window.call(QStringLiteral("Parents")));
    if (!argument)
        return {};
    const std::optional<ReadResult> path = readFirstOfStringList(*argument);
    if (!path)
        return {};
    if (!path->error.isEmpty()) {
        console::writeLine(QStringLiteral("Parents方法失败: %1").arg(path->error));
        return {};
    }
    console::writeLine(QStringLiteral("通过Parents方法获取应用路径: %1").arg(path->value));
    return path->value;
}

// The application owning window_path, or nothing when it cannot be told.
std::optional<AppInfo> resolveApplication(const QDBusConnection &bus, const QString &window_path)
{
    if (window_path.isEmpty() || window_path == QLatin1String("/") || !isValidObjectPath(window_path))
        return std::nullopt;
    QDBusInterface window(bamf::Service, window_path, bamf::ViewInterface, bus);
    if (!window.isValid())
        return std::nullopt;
    console::writeLine(QStringLiteral("窗口路径: %1").arg(window_path));

    const QString app_path = findApplicationPath(window);
    if (app_path.isEmpty() || app_path == QLatin1String("/")) {
        console::writeLine(QStringLiteral("无法获取应用路径"));
        return std::nullopt;
    }
    if (!isValidObjectPath(app_path))
        return std::nullopt;

    QDBusInterface application(bamf::Service, app_path, bamf::ApplicationInterface, bus);
    QDBusInterface applicationView(bamf::Service, app_path, bamf::ViewInterface, bus);
    if (!application.isValid())
        return std::nullopt;

    const QDBusMessage nameReply = applicationView.call(QStringLiteral("Name"));
    const QDBusMessage desktopFileReply = application.call(QStringLiteral("DesktopFile"));

    AppInfo app { QStringLiteral("Unknown"), QString(), window_path };
    for (const auto &[reply, field] : { std::pair { &nameReply, &app.name },
                                        std::pair { &desktopFileReply, &app.desktop_file } }) {
        const std::optional<QVariant> argument = firstArgument(*reply);
        if (!argument)
            continue;
        const ReadResult text = readString(*argument);
        if (!text.error.isEmpty()) {
            console::writeLine(QStringLiteral("处理窗口变化时出错: %1").arg(text.error));
            return std::nullopt;
        }
        *field = text.value;
    }
    return app;
}

} // namespace

bool AppUsageTracker::connect_to_dbus()
{
    if (!session_bus.isConnected()) {
        console::writeLine(QStringLiteral("无法连接到会话DBus"));
        return false;
    }

    // BAMF is usually started on demand by the bus; ask for it before looking.
    QDBusConnectionInterface *busInterface = session_bus.interface();
    if (busInterface && !busInterface->isServiceRegistered(bamf::Service))
        busInterface->startService(bamf::Service);

    bamf_matcher = std::make_unique<QDBusInterface>(bamf::Service, bamf::MatcherPath, bamf::MatcherInterface,
                                                    session_bus);
    if (!bamf_matcher->isValid()) {
        console::writeLine(QStringLiteral("BAMF匹配器接口无效"));
        return false;
    }

    // Naming the service makes the bus deliver only its current owner's signals.
    const bool subscribed = session_bus.connect(bamf::Service, bamf::MatcherPath, bamf::MatcherInterface,
                                                QStringLiteral("ActiveWindowChanged"), this,
                                                SLOT(_on_active_window_changed_slot(QString, QString)));
    if (!subscribed) {
        console::writeLine(QStringLiteral("连接ActiveWindowChanged信号失败"));
        return false;
    }

    _get_initial_active_window();
    console::writeLine(QStringLiteral("成功连接到BAMF DBus服务"));
    return true;
}

void AppUsageTracker::_get_initial_active_window()
{
    if (!bamf_matcher || !bamf_matcher->isValid())
        return;
    const QDBusMessage reply = bamf_matcher->call(QStringLiteral("ActiveWindow"));
    if (reply.type() != QDBusMessage::ReplyMessage)
        return;
    QString window_path;
    if (const std::optional<QVariant> argument = firstArgument(reply)) {
        const ReadResult path = readString(*argument);
        if (!path.error.isEmpty()) {
            console::writeLine(QStringLiteral("获取初始活动窗口失败: %1").arg(path.error));
            return;
        }
        window_path = path.value;
    }
    _handle_window_change(window_path);
}

void AppUsageTracker::_on_active_window_changed_slot(const QString &old_path, const QString &new_path)
{
    console::writeLine(QStringLiteral("窗口变化: %1 -> %2").arg(old_path, new_path));
    _handle_window_change(new_path);
}

void AppUsageTracker::_handle_window_change(const QString &window_path)
{
    _switch_app(resolveApplication(session_bus, window_path));
}
