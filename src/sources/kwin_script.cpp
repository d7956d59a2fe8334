// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "kwin_script.h"

#include "bus_call.h"
#include "console.h"
#include "kwin_names.h"
#include "service_owner.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>

namespace {

// KWin is local and answers within milliseconds; one that takes longer than
// this has stopped.
constexpr auto CallTimeout = std::chrono::milliseconds(2000);
// A KWin that has just come onto the bus offers scripting a moment later;
// it is asked again this often, this many times.
constexpr auto LoadRetryPause = std::chrono::milliseconds(250);
constexpr int LoadTries = 40;

const QString ScriptResource = QStringLiteral(":/kwin/tamsivo-front.js");
// The word in the script that the receiver's names replace.
const QString ReceiverPlaceholder = QStringLiteral("TAMSIVO_RECEIVER");
// Every program's script carries it, followed by the program's unique name.
const QString ScriptNamePrefix = QStringLiteral("tamsivo-front-");

const QString LoadFailedPrefix = QStringLiteral("加载KWin脚本失败: ");

QString scriptNameFor(const QString &uniqueName)
{
    // ":1.42" becomes "1-42".
    QString id = uniqueName;
    id.remove(QLatin1Char(':'));
    id.replace(QLatin1Char('.'), QLatin1Char('-'));
    return ScriptNamePrefix + id;
}

QString errorText(const QDBusMessage &reply)
{
    return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
}

// Whether a call failed only because this KWin has no such object or method.
bool notOffered(const QDBusMessage &reply)
{
    const QDBusError::ErrorType type = QDBusError(reply).type();
    return type == QDBusError::UnknownObject || type == QDBusError::UnknownMethod
            || type == QDBusError::UnknownInterface;
}

// The ways KWin runs a loaded script, newest first: Plasma 6's object of the
// script, Plasma 5.27's, and older KWin's call that runs every loaded script.
struct RunWay
{
    QString path;
    const QString &interface;
    const QString &member;
};

RunWay runWay(int step, int id)
{
    switch (step) {
    case 0:
        return { QStringLiteral("/Scripting/Script%1").arg(id), kwin::ScriptInterface, kwin::RunScript };
    case 1:
        return { QStringLiteral("/%1").arg(id), kwin::ScriptInterface, kwin::RunScript };
    default:
        return { kwin::ScriptingPath, kwin::ScriptingInterface, kwin::StartScripts };
    }
}
constexpr int RunWays = 3;

} // namespace

KWinScript::KWinScript(const QDBusConnection &bus, const ServiceOwner &kwin, QObject *parent)
    : QObject(parent), _bus(bus), _kwin(kwin), _name(scriptNameFor(bus.baseService()))
{
    // The script is compiled into the library the program links.
    Q_INIT_RESOURCE(kwin_script);
}

KWinScript::~KWinScript()
{
    // Sent without waiting for the answer; a script left behind all the same
    // unloads itself once this program has left the bus.
    if (_kwin.hasOwner() && !_path.isEmpty() && !_abandoned)
        _bus.send(buscall::methodCall(_kwin.owner(), kwin::ScriptingPath, kwin::ScriptingInterface, kwin::UnloadScript,
                                      { _name }));
    if (!_path.isEmpty())
        QFile::remove(_path);
    delete _calls;
}

void KWinScript::load()
{
    delete _calls;
    _calls = new QObject(_kwin.ownerContext());
    _loadTries = 0;
    _tryLoad();
}

void KWinScript::abandon()
{
    _abandoned = true;
}

void KWinScript::_tryLoad()
{
    if (_abandoned)
        return;
    QString error;
    if (_path.isEmpty() && !_write(&error)) {
        Q_EMIT failed(QStringLiteral("无法写入KWin脚本: %1").arg(error));
        return;
    }
    // One of ours may hold the name still: loaded by a start whose answer
    // never came, for one.
    _kwin.call(
            kwin::ScriptingPath, kwin::ScriptingInterface, kwin::IsScriptLoaded, { _name }, CallTimeout,
            [this](const QDBusMessage &reply) {
                const QDBusReply<bool> loaded(reply);
                if (!loaded.isValid() && notOffered(reply) && ++_loadTries < LoadTries) {
                    // KWin takes its name before it offers scripting.
                    QTimer::singleShot(LoadRetryPause, _calls, [this] { _tryLoad(); });
                    return;
                }
                if (!loaded.isValid()) {
                    _loadFailed(errorText(reply));
                    return;
                }
                if (!loaded.value()) {
                    _loadWritten();
                    return;
                }
                console::writeLine(QStringLiteral("卸载KWin中遗留的脚本 %1").arg(_name));
                _kwin.call(
                        kwin::ScriptingPath, kwin::ScriptingInterface, kwin::UnloadScript, { _name }, CallTimeout,
                        [this](const QDBusMessage &) { _loadWritten(); }, _calls);
            },
            _calls);
}

bool KWinScript::_write(QString *error)
{
    QFile resource(ScriptResource);
    if (!resource.open(QIODevice::ReadOnly)) {
        *error = resource.errorString();
        return false;
    }
    const QJsonObject receiver {
        { QLatin1String("service"), _bus.baseService() },
        { QLatin1String("path"), kwin::ReportPath },
        { QLatin1String("interface"), kwin::ReportInterface },
        { QLatin1String("method"), kwin::ReportMethod },
        { QLatin1String("script"), _name },
    };
    const QByteArray text = QString::fromUtf8(resource.readAll())
                                    .replace(ReceiverPlaceholder,
                                             QString::fromUtf8(QJsonDocument(receiver).toJson(QJsonDocument::Compact)))
                                    .toUtf8();
    // KWin runs as the user and reads it there; nobody else may.
    QString directory = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (directory.isEmpty() || !QFileInfo(directory).isDir()) {
        _privateDir = std::make_unique<QTemporaryDir>();
        if (!_privateDir->isValid()) {
            *error = _privateDir->errorString();
            return false;
        }
        directory = _privateDir->path();
    }
    const QString path = QDir(directory).filePath(_name + QStringLiteral(".js"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(text) != text.size() || !file.commit()) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    _path = path;
    return true;
}

void KWinScript::_loadWritten()
{
    _kwin.call(
            kwin::ScriptingPath, kwin::ScriptingInterface, kwin::LoadScript, { _path, _name }, CallTimeout,
            [this](const QDBusMessage &reply) {
                const QDBusReply<int> id(reply);
                if (!id.isValid()) {
                    _loadFailed(errorText(reply));
                    return;
                }
                if (id.value() < 0) {
                    _loadFailed(QStringLiteral("KWin拒绝了脚本 %1").arg(_path));
                    return;
                }
                _run(id.value(), 0);
            },
            _calls);
}

void KWinScript::_run(int id, int step)
{
    const RunWay way = runWay(step, id);
    _kwin.call(
            way.path, way.interface, way.member, {}, CallTimeout,
            [this, id, step](const QDBusMessage &reply) {
                if (reply.type() == QDBusMessage::ReplyMessage) {
                    Q_EMIT loaded();
                    return;
                }
                if (step + 1 < RunWays && notOffered(reply)) {
                    _run(id, step + 1);
                    return;
                }
                _loadFailed(errorText(reply));
            },
            _calls);
}

void KWinScript::_loadFailed(const QString &error)
{
    Q_EMIT failed(LoadFailedPrefix + error);
}
