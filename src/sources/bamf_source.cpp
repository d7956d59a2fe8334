// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "bamf_source.h"

#include "bamf_names.h"
#include "call_budget.h"
#include "console.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>

#include <chrono>

namespace {

// A local daemon answers within milliseconds; one that takes longer than this
// for all that a window change asks has stopped answering.
constexpr auto ChangeBudget = std::chrono::milliseconds(1000);
// Starting the daemon on demand may take it a little longer.
constexpr auto ActivationBudget = std::chrono::milliseconds(2000);
// How long each question to a daemon that stopped answering may wait.
constexpr int ProbeTimeoutMs = 5000;

const QString UnansweredDescription = QStringLiteral("BAMF服务没有应答");

// libdbus aborts the process on a message to a malformed object path, so a
// path from the bus is checked before any call is made on it.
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

QDBusMessage callDaemon(CallBudget &budget, const QString &path, const QString &interface, const QString &member)
{
    return budget.call(bamf::Service, path, interface, member);
}

// The daemon's own name on the bus, started on demand when it is installed
// but not running; empty when there is none.
QString daemonOwner(CallBudget &budget)
{
    if (const QString running = budget.ownerOf(bamf::Service); !running.isEmpty())
        return running;
    budget.startService(bamf::Service);
    return budget.ownerOf(bamf::Service);
}

// Asks the window for its application's object path, trying each way BAMF
// versions have offered until one names a path.
QString findApplicationPath(CallBudget &budget, const QString &window_path)
{
    static const char *const directMethods[] = { "Application", "GetApplication", "application" };
    for (const char *method : directMethods) {
        const std::optional<QVariant> argument =
                firstArgument(callDaemon(budget, window_path, bamf::ViewInterface, QLatin1String(method)));
        if (budget.unanswered())
            return {};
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

    const std::optional<QVariant> argument =
            firstArgument(callDaemon(budget, window_path, bamf::ViewInterface, QStringLiteral("Parents")));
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
std::optional<AppInfo> resolveApplication(CallBudget &budget, const QString &window_path)
{
    if (window_path.isEmpty() || window_path == QLatin1String("/") || !isValidObjectPath(window_path))
        return std::nullopt;
    console::writeLine(QStringLiteral("窗口路径: %1").arg(window_path));

    const QString app_path = findApplicationPath(budget, window_path);
    if (budget.unanswered())
        return std::nullopt;
    if (app_path.isEmpty() || app_path == QLatin1String("/")) {
        console::writeLine(QStringLiteral("无法获取应用路径"));
        return std::nullopt;
    }
    if (!isValidObjectPath(app_path))
        return std::nullopt;

    const QDBusMessage nameReply = callDaemon(budget, app_path, bamf::ViewInterface, QStringLiteral("Name"));
    const QDBusMessage desktopFileReply =
            callDaemon(budget, app_path, bamf::ApplicationInterface, QStringLiteral("DesktopFile"));
    if (budget.unanswered())
        return std::nullopt;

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

BamfSource::BamfSource(const QDBusConnection &bus, QObject *parent) : WindowSource(parent), session_bus(bus) { }

BamfSource::~BamfSource() = default;

bool BamfSource::start()
{
    return connect_to_dbus();
}

void BamfSource::request_active_app()
{
    // A daemon that is away or not answering reports the window in front as
    // soon as it is back.
    if (!_owner.isEmpty() && !_unanswered)
        _get_initial_active_window();
}

bool BamfSource::connect_to_dbus()
{
    if (!session_bus.isConnected()) {
        console::writeLine(QStringLiteral("无法连接到会话DBus"));
        return false;
    }

    if (!_owner_watcher) {
        // Watched from the first attempt on, so a daemon that is not there yet
        // is followed the moment it appears.
        _owner_watcher = new QDBusServiceWatcher(bamf::Service, session_bus,
                                                 QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(_owner_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString &, const QString &old_owner, const QString &new_owner) {
                    _on_owner_changed(old_owner, new_owner);
                });
    }

    CallBudget activation(session_bus, ActivationBudget);
    _owner = daemonOwner(activation);
    if (_owner.isEmpty()) {
        console::writeLine(QStringLiteral("BAMF匹配器接口无效"));
        return false;
    }

    // Naming the service makes the bus deliver only its current owner's signals.
    if (!_subscribed) {
        _subscribed = session_bus.connect(bamf::Service, bamf::MatcherPath, bamf::MatcherInterface,
                                          QStringLiteral("ActiveWindowChanged"), this,
                                          SLOT(_on_active_window_changed_slot(QString, QString)));
    }
    if (!_subscribed) {
        _owner.clear();
        console::writeLine(QStringLiteral("连接ActiveWindowChanged信号失败"));
        return false;
    }

    _get_initial_active_window();
    console::writeLine(QStringLiteral("成功连接到BAMF DBus服务"));
    return true;
}

void BamfSource::_get_initial_active_window()
{
    // The question and the window's lookup are one change, with one budget.
    CallBudget budget(session_bus, ChangeBudget);
    const QDBusMessage reply = callDaemon(budget, bamf::MatcherPath, bamf::MatcherInterface,
                                          QStringLiteral("ActiveWindow"));
    if (budget.unanswered()) {
        console::writeLine(QStringLiteral("获取初始活动窗口失败: %1").arg(UnansweredDescription));
        _wait_until_answering();
        return;
    }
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
    _report_window(budget, window_path);
}

void BamfSource::_on_active_window_changed_slot(const QString &old_path, const QString &new_path)
{
    console::writeLine(QStringLiteral("窗口变化: %1 -> %2").arg(old_path, new_path));
    _handle_window_change(new_path);
}

void BamfSource::_handle_window_change(const QString &window_path)
{
    CallBudget budget(session_bus, ChangeBudget);
    _report_window(budget, window_path);
}

void BamfSource::_report_window(CallBudget &budget, const QString &window_path)
{
    std::optional<AppInfo> app;
    if (!_unanswered) {
        app = resolveApplication(budget, window_path);
        _unanswered = budget.unanswered();
    }
    // Accounted as a window whose application cannot be found; the daemon is
    // asked again in the background, and tracked as usual once it answers.
    if (_unanswered) {
        console::writeLine(QStringLiteral("处理窗口变化时出错: %1").arg(UnansweredDescription));
        _wait_until_answering();
    }
    Q_EMIT active_app_changed(app);
}

void BamfSource::_on_owner_changed(const QString &old_owner, const QString &new_owner)
{
    if (!old_owner.isEmpty() && old_owner == _owner) {
        // Until the daemon is back nobody can tell what is in front.
        _owner.clear();
        _unanswered = false;
        delete _probe;
        _probe = nullptr;
        Q_EMIT active_app_changed(std::nullopt);
    }
    if (new_owner.isEmpty() || new_owner == _owner)
        return;
    if (!_subscribed) {
        if (connect_to_dbus())
            Q_EMIT connected();
        return;
    }
    _owner = new_owner;
    _get_initial_active_window();
}

void BamfSource::_wait_until_answering()
{
    _unanswered = true;
    if (_probe)
        return;
    QDBusMessage question = QDBusMessage::createMethodCall(bamf::Service, bamf::MatcherPath, bamf::MatcherInterface,
                                                           QStringLiteral("ActiveWindow"));
    question.setAutoStartService(false);
    _probe = new QDBusPendingCallWatcher(session_bus.asyncCall(question, ProbeTimeoutMs), this);
    connect(_probe, &QDBusPendingCallWatcher::finished, this, &BamfSource::_on_probe_answered);
}

void BamfSource::_on_probe_answered(QDBusPendingCallWatcher *probe)
{
    probe->deleteLater();
    _probe = nullptr;
    const QDBusMessage reply = probe->reply();
    if (isUnanswered(reply)) {
        _wait_until_answering();
        return;
    }
    _unanswered = false;
    if (reply.type() != QDBusMessage::ReplyMessage)
        return;
    // The daemon answers again: what it names is in front now.
    const std::optional<QVariant> argument = firstArgument(reply);
    const ReadResult path = argument ? readString(*argument) : ReadResult {};
    if (path.error.isEmpty())
        _handle_window_change(path.value);
}
