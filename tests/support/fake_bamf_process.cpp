// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fake_bamf_process.h"

#include "bamf_names.h"
#include "fake_bamf_control.h"
#include "private_bus.h"

#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <sys/prctl.h>

namespace {

constexpr int StartTimeoutMs = 10000;
constexpr int StopTimeoutMs = 5000;


QString nextConnectionName()
{
    static int instances = 0;
    return QStringLiteral("fake-bamf-control-%1").arg(++instances);
}

QString compactJson(const QJsonValue &value)
{
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray())
                                                   : QJsonDocument(value.toObject());
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

} // namespace

namespace FakeBamfAnswer {

QJsonObject argument(const QString &signature, const QJsonValue &value)
{
    return { { FakeBamfControl::Key::Type, signature }, { FakeBamfControl::Key::Value, value } };
}

QJsonObject repeated(const QString &signature, const QJsonValue &piece, int count)
{
    QJsonObject typed = argument(signature, piece);
    typed.insert(FakeBamfControl::Key::Repeat, count);
    return typed;
}

QJsonObject returning(const QJsonArray &arguments)
{
    return { { FakeBamfControl::Key::Arguments, arguments } };
}

QJsonObject string(const QString &text)
{
    return returning({ argument(QStringLiteral("s"), text) });
}

QJsonObject stringList(const QStringList &strings)
{
    return returning({ argument(QStringLiteral("as"), QJsonArray::fromStringList(strings)) });
}

QJsonObject error(const QString &errorName, const QString &message)
{
    return { { FakeBamfControl::Key::Error, errorName }, { FakeBamfControl::Key::Message, message } };
}

QJsonObject delayed(QJsonObject answer, int delayMs)
{
    answer.insert(FakeBamfControl::Key::DelayMs, delayMs);
    return answer;
}

} // namespace FakeBamfAnswer

FakeBamfScenario &FakeBamfScenario::answer(const QString &path, const QString &interface,
                                           const QString &member, const QJsonObject &reply)
{
    QJsonObject interfaces = _objects.value(path).toObject();
    QJsonObject members = interfaces.value(interface).toObject();
    members.insert(member, reply);
    interfaces.insert(interface, members);
    _objects.insert(path, interfaces);
    return *this;
}

QJsonObject FakeBamfScenario::toJson() const
{
    return { { FakeBamfControl::Key::Objects, _objects } };
}

FakeBamfProcess::FakeBamfProcess(PrivateBus &bus) : _connection(bus.connect(nextConnectionName()))
{
    _process.setProgram(QStringLiteral(TAMSIVO_FAKE_BAMF_PATH));
    _process.setProcessEnvironment(bus.environment());
    // Its complaints belong in the test's log.
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that crashes must not leave it behind, holding the test's output open.
    _process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

FakeBamfProcess::~FakeBamfProcess()
{
    stop();
}

bool FakeBamfProcess::start()
{
    _uniqueName.clear();
    _process.start();
    if (!_process.waitForStarted(StartTimeoutMs)) {
        qWarning("fake_bamf did not start: %s", qPrintable(_process.errorString()));
        return false;
    }
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!_process.canReadLine() && !deadline.hasExpired()
           && _process.waitForReadyRead(int(deadline.remainingTime()))) { }
    const QByteArray line = _process.readLine().trimmed();
    if (!line.startsWith(FakeBamfControl::ReadyPrefix)) {
        qWarning("fake_bamf did not come up: '%s'", line.constData());
        stop();
        return false;
    }
    _uniqueName = QString::fromUtf8(line.mid(FakeBamfControl::ReadyPrefix.size()));
    return true;
}

void FakeBamfProcess::stop()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    _process.terminate();
    if (!_process.waitForFinished(StopTimeoutMs)) {
        _process.kill();
        _process.waitForFinished(StopTimeoutMs);
    }
    if (_uniqueName.isEmpty())
        return;
    // The bus notices the closed connection on its own time; a test that goes
    // on at once must find the name gone.
    QDBusConnectionInterface *busInterface = _connection.interface();
    const bool gone = QTest::qWaitFor([&] { return !busInterface->isServiceRegistered(_uniqueName); },
                                      StopTimeoutMs);
    if (!gone)
        qWarning("the bus still knows the stopped fake_bamf as %s", qPrintable(_uniqueName));
}

bool FakeBamfProcess::restart()
{
    stop();
    if (!start())
        return false;
    if (_lastScenario.isEmpty())
        return true;
    return succeeded(control(FakeBamfControl::LoadScenario, { _lastScenario }), "reload the scenario");
}

bool FakeBamfProcess::isRunning() const
{
    return _process.state() != QProcess::NotRunning;
}

bool FakeBamfProcess::loadScenario(const FakeBamfScenario &scenario)
{
    const QString text = compactJson(scenario.toJson());
    if (!succeeded(control(FakeBamfControl::LoadScenario, { text }), "load the scenario"))
        return false;
    _lastScenario = text;
    return true;
}

bool FakeBamfProcess::emitSignal(const QString &path, const QString &interface, const QString &member,
                                 const QJsonArray &arguments)
{
    return succeeded(control(FakeBamfControl::EmitSignal, { path, interface, member, compactJson(arguments) }),
                     "emit a signal");
}

bool FakeBamfProcess::emitActiveWindowChanged(const QString &oldPath, const QString &newPath)
{
    using FakeBamfAnswer::argument;
    return emitSignal(bamf::MatcherPath, bamf::MatcherInterface, QStringLiteral("ActiveWindowChanged"),
                      { argument(QStringLiteral("s"), oldPath), argument(QStringLiteral("s"), newPath) });
}

bool FakeBamfProcess::emitSignals(const QString &path, const QString &interface, const QString &member,
                                  const QList<QJsonArray> &argumentLists)
{
    QJsonArray lists;
    for (const QJsonArray &arguments : argumentLists)
        lists.append(arguments);
    return succeeded(control(FakeBamfControl::EmitSignals, { path, interface, member, compactJson(lists) }),
                     "emit signals");
}

bool FakeBamfProcess::emitActiveWindowChanges(const QList<std::pair<QString, QString>> &changes)
{
    using FakeBamfAnswer::argument;
    QList<QJsonArray> argumentLists;
    argumentLists.reserve(changes.size());
    for (const auto &[oldPath, newPath] : changes)
        argumentLists.append({ argument(QStringLiteral("s"), oldPath), argument(QStringLiteral("s"), newPath) });
    return emitSignals(bamf::MatcherPath, bamf::MatcherInterface, QStringLiteral("ActiveWindowChanged"),
                       argumentLists);
}

bool FakeBamfProcess::releaseName()
{
    return succeeded(control(FakeBamfControl::ReleaseName), "release the service name");
}

QList<FakeBamfCall> FakeBamfProcess::calls()
{
    const QDBusMessage reply = control(FakeBamfControl::Calls);
    if (!succeeded(reply, "list the calls") || reply.arguments().isEmpty())
        return {};
    QList<FakeBamfCall> calls;
    const QJsonArray log = QJsonDocument::fromJson(reply.arguments().constFirst().toString().toUtf8()).array();
    for (const QJsonValue &entry : log) {
        const QJsonObject call = entry.toObject();
        calls.append({ call.value(FakeBamfControl::Key::Path).toString(),
                       call.value(FakeBamfControl::Key::Interface).toString(),
                       call.value(FakeBamfControl::Key::Member).toString() });
    }
    return calls;
}

qsizetype FakeBamfProcess::callCount(const QString &path, const QString &interface, const QString &member)
{
    const QList<FakeBamfCall> log = calls();
    return std::count_if(log.cbegin(), log.cend(), [&](const FakeBamfCall &call) {
        return call.path == path && call.interface == interface && call.member == member;
    });
}

QDBusMessage FakeBamfProcess::control(const QString &method, const QVariantList &arguments)
{
    if (!isRunning())
        return QDBusMessage::createError(QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
                                         QStringLiteral("fake_bamf is not running"));
    QDBusMessage call =
            QDBusMessage::createMethodCall(_uniqueName, FakeBamfControl::Path, FakeBamfControl::Interface, method);
    call.setArguments(arguments);
    return _connection.call(call, QDBus::Block);
}

bool FakeBamfProcess::succeeded(const QDBusMessage &reply, const char *what) const
{
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    qWarning("fake_bamf could not %s: %s", what, qPrintable(reply.errorMessage()));
    return false;
}
