// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "gnome_shell_session.h"

#include "test_applications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <csignal>

namespace {

const QString ShellService = QStringLiteral("org.gnome.Shell");
const QString ShellPath = QStringLiteral("/org/gnome/Shell");
// A headless shell comes up within two or three seconds on a loaded machine.
constexpr int StartTimeoutMs = 20000;
constexpr int WindowTimeoutMs = 10000;
constexpr int EvalTimeoutMs = 5000;

bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly)
            && file.write(contents) == contents.size();
}

// A JavaScript string literal of text.
QString literal(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

GnomeShellSession::GnomeShellSession(const QStringList &dataDirs, const QStringList &enabledExtensions)
    : _dataDirs(dataDirs), _connection(QStringLiteral("tamsivo-no-shell-bus"))
{
    if (!_dir.isValid()) {
        _errorString = QStringLiteral("no temporary directory");
        return;
    }
    QStringList quoted;
    for (const QString &uuid : enabledExtensions)
        quoted << QLatin1Char('\'') + uuid + QLatin1Char('\'');
    // Without animations the overview hides and the focus moves at once.
    const QByteArray keyFile = "[org/gnome/shell]\nenabled-extensions=[" + quoted.join(QLatin1Char(',')).toUtf8()
            + "]\ndisable-user-extensions=false\nwelcome-dialog-last-shown-version='999'\n"
              "[org/gnome/desktop/interface]\nenable-animations=false\n";
    if (!writeFile(_dir.filePath(QStringLiteral("config/glib-2.0/settings/keyfile")), keyFile)
        || !QDir().mkpath(_dir.filePath(QStringLiteral("runtime")))
        || !QFile::setPermissions(_dir.filePath(QStringLiteral("runtime")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        _errorString = QStringLiteral("cannot lay out %1").arg(_dir.path());
        return;
    }
    _sessionBus = std::make_unique<PrivateBus>();
    _systemBus = std::make_unique<PrivateBus>();
    if (!_sessionBus->isRunning() || !_systemBus->isRunning()) {
        _errorString = QStringLiteral("dbus-daemon did not start");
        return;
    }
    _connection = _sessionBus->connect(QStringLiteral("tamsivo-gnome-shell-session-%1").arg(quintptr(this)));
}

GnomeShellSession::~GnomeShellSession()
{
    _windows.clear();
    _shell.reset();
}

bool GnomeShellSession::start(const QStringList &names)
{
    if (!_sessionBus || !_connection.isConnected())
        return false;
    // A display name of its own each time: a killed shell leaves its socket behind.
    _waylandDisplay = QStringLiteral("tamsivo-shell-%1").arg(++_starts);
    QProcessEnvironment environment = _sessionBus->environment();
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP" })
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), _systemBus->address());
    environment.insert(QStringLiteral("HOME"), _dir.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), _dir.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), _dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), _dir.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), _dir.filePath(QStringLiteral("home/share")));
    environment.insert(QStringLiteral("XDG_DATA_DIRS"),
                       (_dataDirs + TestApplications::SystemDataDirectories).join(QLatin1Char(':')));
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
    environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));

    _shell = std::make_unique<ChildProcess>();
    _shell->process().setStandardOutputFile(QProcess::nullDevice());
    _shell->process().setStandardErrorFile(_dir.filePath(QStringLiteral("shell.log")));
    if (!_shell->start(QStringLiteral("gnome-shell"),
                       { QStringLiteral("--headless"), QStringLiteral("--wayland"), QStringLiteral("--no-x11"),
                         QStringLiteral("--virtual-monitor"), QStringLiteral("1280x800"),
                         QStringLiteral("--wayland-display"), _waylandDisplay, QStringLiteral("--unsafe-mode") },
                       environment)) {
        _errorString = _shell->errorString();
        return false;
    }
    if (!_waitFor(QStringList { ShellService } + names, true)) {
        _errorString = QStringLiteral("gnome-shell did not come up: %1").arg(_shellLog());
        return false;
    }
    // The shell starts in the overview, where no window has the focus.
    if (!QTest::qWaitFor(
                [this] {
                    return eval(QStringLiteral("Main.overview.hide(); Main.overview.visible"))
                            == QStringLiteral("false");
                },
                StartTimeoutMs)) {
        _errorString = QStringLiteral("the overview did not hide: %1").arg(_shellLog());
        return false;
    }
    return true;
}

void GnomeShellSession::kill()
{
    if (!isRunning())
        return;
    ::kill(pid_t(_shell->process().processId()), SIGKILL);
    _shell->process().waitForFinished(WindowTimeoutMs);
    _windows.clear();
    _waitFor({ ShellService }, false);
}

void GnomeShellSession::freeze()
{
    if (isRunning())
        ::kill(pid_t(_shell->process().processId()), SIGSTOP);
}

void GnomeShellSession::thaw()
{
    if (isRunning())
        ::kill(pid_t(_shell->process().processId()), SIGCONT);
}

bool GnomeShellSession::_waitFor(const QStringList &names, bool owned)
{
    return QTest::qWaitFor(
                   [&] {
                       if (owned && !isRunning())
                           return true;
                       for (const QString &name : names) {
                           if (_connection.interface()->isServiceRegistered(name).value() != owned)
                               return false;
                       }
                       return true;
                   },
                   StartTimeoutMs)
            && (!owned || isRunning());
}

QString GnomeShellSession::_shellLog() const
{
    QFile log(_dir.filePath(QStringLiteral("shell.log")));
    if (!log.open(QIODevice::ReadOnly))
        return QStringLiteral("no log");
    return QString::fromLocal8Bit(log.readAll().right(4000));
}

std::optional<QString> GnomeShellSession::eval(const QString &expression)
{
    QDBusMessage call = QDBusMessage::createMethodCall(ShellService, ShellPath, ShellService, QStringLiteral("Eval"));
    call << expression;
    const QDBusMessage reply = _connection.call(call, QDBus::Block, EvalTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2
        || !reply.arguments().at(0).toBool())
        return std::nullopt;
    return reply.arguments().at(1).toString();
}

bool GnomeShellSession::openWindow(const QString &appId, const QString &title)
{
    QProcessEnvironment environment = _sessionBus->environment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), _waylandDisplay);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), _dir.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    auto window = std::make_unique<ChildProcess>();
    window->process().setStandardOutputFile(QProcess::nullDevice());
    if (!window->start(TestApplications::Python, TestApplications::gtkWindowArguments(appId, title), environment)) {
        _errorString = window->errorString();
        return false;
    }
    _windows.push_back(std::move(window));
    const QString shown = QStringLiteral("global.get_window_actors().some(a => a.meta_window.get_title() === %1)")
                                  .arg(literal(title));
    if (!QTest::qWaitFor([&] { return eval(shown) == QStringLiteral("true"); }, WindowTimeoutMs)) {
        _errorString = QStringLiteral("the shell shows no window %1: %2").arg(title, _windows.back()->errorString());
        return false;
    }
    return true;
}

std::optional<QString> GnomeShellSession::focus(const QString &title)
{
    const QString activate =
            QStringLiteral("(() => { const w = global.get_window_actors().map(a => a.meta_window)"
                           ".find(w => w.get_title() === %1); if (!w) return ''; "
                           "if (global.display.focus_window !== w) w.activate(global.get_current_time()); "
                           "return global.display.focus_window === w ? String(w.get_id()) : ''; })()")
                    .arg(literal(title));
    std::optional<QString> id;
    const bool focused = QTest::qWaitFor(
            [&] {
                id = eval(activate);
                return id && *id != QStringLiteral("\"\"");
            },
            WindowTimeoutMs);
    if (!focused)
        return std::nullopt;
    // A JSON string.
    return id->mid(1, id->size() - 2);
}
