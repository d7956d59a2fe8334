// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fake_service_process.h"

#include "fake_reply.h"
#include "fake_service_control.h"
#include "private_bus.h"

#include <QDBusConnectionInterface>
#include <QFile>
#include <QJsonDocument>
#include <QTest>

#include <algorithm>

#include <signal.h>

namespace {

// The bus drops a stopped fake's name within this.
constexpr int StopTimeoutMs = 5000;

// QDBusConnection keeps its connections by name for the whole process, and connectToBus() hands
// back the existing one for a name already in use. Counting up gives each fake a control
// connection of its own, the first being fake-service-control-1.
QString nextConnectionName()
{
    static int instances = 0;
    return QStringLiteral("fake-service-control-%1").arg(++instances);
}

QString compactJson(const QJsonValue &value)
{
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

FakeCall callOf(const QJsonObject &entry)
{
    return { entry.value(FakeServiceControl::Key::Path).toString(),
             entry.value(FakeServiceControl::Key::Interface).toString(),
             entry.value(FakeServiceControl::Key::Member).toString() };
}

} // namespace

// The control connection is opened before there is a process to talk to, and it serves each later
// launch too. The bus closes it in its destructor, so the bus has to outlive this object: stop()
// still asks it about the fake's name.
FakeServiceProcess::FakeServiceProcess(PrivateBus &bus, const QString &serviceName)
    : _connection(bus.connect(nextConnectionName())), _serviceName(serviceName)
{
    // Taken once and reused by each launch, so the bus must already have its address here.
    _environment = bus.environment();
    // Its complaints belong in the test's log.
    _process.process().setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

FakeServiceProcess::~FakeServiceProcess()
{
    // A paused fake would not heed the SIGTERM that stops it.
    resume();
    stop();
}

QString FakeServiceProcess::program()
{
    return QStringLiteral(TAMSIVO_FAKE_SERVICE_PATH);
}

// The running check comes first because processId() is 0 without a process, and kill() with pid 0
// would signal the test's whole process group, freezing the test itself.
bool FakeServiceProcess::pause()
{
    return isRunning() && ::kill(pid_t(_process.process().processId()), SIGSTOP) == 0;
}

// Guarded like pause(). A SIGCONT does nothing by default to a process that is not stopped, so the
// destructor can send it without knowing whether pause() was called.
bool FakeServiceProcess::resume()
{
    return isRunning() && ::kill(pid_t(_process.process().processId()), SIGCONT) == 0;
}

// Leaves _lastScenario as it was: after start(scenario), stop() and this start(), the fake runs
// without a scenario, but restart() brings the earlier one back.
bool FakeServiceProcess::start()
{
    return launch(QString());
}

bool FakeServiceProcess::start(const FakeScenario &scenario)
{
    // Remembered before the launch, so restart() can try the same scenario again even if this
    // attempt fails.
    _lastScenario = compactJson(scenario.toJson());
    return launch(_lastScenario);
}

// Both start() forms and restart() end up here. The steps are: write the scenario file if there is
// a scenario, run the program, then wait for its ready line, which also carries the unique name
// that control() needs. An empty text means no scenario, and the program then gets the service
// name as its only argument.
bool FakeServiceProcess::launch(const QString &scenario)
{
    // A failed launch must not leave the name of the previous run behind, or control() and stop()
    // would use a connection that is gone.
    _uniqueName.clear();
    QStringList arguments { _serviceName };
    if (!scenario.isEmpty()) {
        // Read before the fake takes the name, so no caller ever meets it without.
        QFile file(_scenarioDirectory.filePath(QStringLiteral("scenario.json")));
        // Each launch reuses the one file, so Truncate is needed to drop the tail of a longer
        // scenario written earlier.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(scenario.toUtf8()) < 0) {
            qWarning("no scenario file for fake_service %s", qPrintable(_serviceName));
            return false;
        }
        // The file closes at the end of this block, which flushes the text before the process
        // starts and reads it.
        arguments << file.fileName();
    }
    if (!_process.start(program(), arguments, _environment)) {
        qWarning("fake_service %s did not start: %s", qPrintable(_serviceName), qPrintable(_process.errorString()));
        return false;
    }
    // No line at all is treated as an empty one, so it goes through the same prefix check and
    // warning as an unexpected line.
    const QByteArray line = _process.readLine().value_or(QByteArray());
    if (!line.startsWith(FakeServiceControl::ReadyPrefix)) {
        qWarning("fake_service %s did not come up: '%s'", qPrintable(_serviceName), line.constData());
        // _uniqueName is still empty here, so this ends the process without waiting for the bus.
        stop();
        return false;
    }
    _uniqueName = QString::fromUtf8(line.mid(FakeServiceControl::ReadyPrefix.size()));
    return true;
}

void FakeServiceProcess::stop()
{
    if (!_process.isRunning())
        return;
    _process.stop();
    if (_uniqueName.isEmpty())
        return;
    // The bus notices the closed connection on its own time; a test that goes
    // on at once must find the name gone.
    QDBusConnectionInterface *busInterface = _connection.interface();
    const bool gone = QTest::qWaitFor([&] { return !busInterface->isServiceRegistered(_uniqueName); }, StopTimeoutMs);
    if (!gone)
        qWarning("the bus still knows the stopped fake_service %s as %s", qPrintable(_serviceName),
                 qPrintable(_uniqueName));
}

// The new process gets a new unique name from the bus, so a uniqueName() fetched before the
// restart no longer reaches the fake. If it was not running, stop() returns at once and this is a
// plain launch.
bool FakeServiceProcess::restart()
{
    stop();
    return launch(_lastScenario);
}

bool FakeServiceProcess::isRunning() const
{
    return _process.isRunning();
}

bool FakeServiceProcess::loadScenario(const FakeScenario &scenario)
{
    const QString text = compactJson(scenario.toJson());
    if (!succeeded(control(FakeServiceControl::LoadScenario, { text }), "load the scenario"))
        return false;
    // Unlike in start(), the text is kept only once the fake has accepted it, so restart() does
    // not bring back a refused scenario.
    _lastScenario = text;
    return true;
}

bool FakeServiceProcess::emitSignal(const QString &path, const QString &interface, const QString &member,
                                    const QJsonArray &arguments)
{
    return succeeded(control(FakeServiceControl::EmitSignal, { path, interface, member, compactJson(arguments) }),
                     "emit a signal");
}

bool FakeServiceProcess::emitSignals(const QString &path, const QString &interface, const QString &member,
                                     const QList<QJsonArray> &argumentLists)
{
    QJsonArray lists;
    for (const QJsonArray &arguments : argumentLists)
        lists.append(arguments);
    return succeeded(control(FakeServiceControl::EmitSignals, { path, interface, member, compactJson(lists) }),
                     "emit signals");
}

// Works without a running fake, since the arguments are parsed and the signal is sent by the test
// itself. The bus stamps the message with the control connection's unique name, which is how a
// careful receiver tells it apart. True means the message was queued, not that anybody received
// it.
bool FakeServiceProcess::emitLookAlikeSignal(const QString &path, const QString &interface, const QString &member,
                                             const QJsonArray &arguments)
{
    QStringList signatures;
    QString error;
    const std::optional<QVariantList> values = parseFakeArguments(arguments, &signatures, &error);
    if (!values) {
        qWarning("no look-alike signal: %s", qPrintable(error));
        return false;
    }
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, member);
    signal.setArguments(*values);
    return _connection.send(signal);
}

bool FakeServiceProcess::releaseName()
{
    return succeeded(control(FakeServiceControl::ReleaseName), "release the service name");
}

// If the control call fails the list is empty, just as when nothing was called; only the warning
// in the log tells the two apart.
QList<FakeCall> FakeServiceProcess::calls()
{
    QList<FakeCall> calls;
    for (const QJsonValue &entry : jsonReply(control(FakeServiceControl::Calls), "list the calls"))
        calls.append(callOf(entry.toObject()));
    return calls;
}

// Path, interface and member must all match exactly. The whole log is fetched again on each use,
// so polling this sees new calls.
qsizetype FakeServiceProcess::callCount(const QString &path, const QString &interface, const QString &member)
{
    const QList<FakeCall> log = calls();
    return std::count_if(log.cbegin(), log.cend(), [&](const FakeCall &call) {
        return call.path == path && call.interface == interface && call.member == member;
    });
}

QList<FakeDescriptor> FakeServiceProcess::descriptors()
{
    QList<FakeDescriptor> descriptors;
    for (const QJsonValue &entry : jsonReply(control(FakeServiceControl::Descriptors), "list the descriptors")) {
        const QJsonObject descriptor = entry.toObject();
        // An entry holds the fields of its call and the open flag side by side, so callOf() can
        // read the same object. A missing flag reads as closed.
        descriptors.append({ callOf(descriptor), descriptor.value(FakeServiceControl::Key::Open).toBool() });
    }
    return descriptors;
}

QDBusMessage FakeServiceProcess::control(const QString &method, const QVariantList &arguments)
{
    if (!isRunning())
        return QDBusMessage::createError(QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
                                         QStringLiteral("fake_service %1 is not running").arg(_serviceName));
    QDBusMessage call = QDBusMessage::createMethodCall(_uniqueName, FakeServiceControl::Path,
                                                       FakeServiceControl::Interface, method);
    call.setArguments(arguments);
    return _connection.call(call, QDBus::Block);
}

// An error, a reply without arguments and text that is not a JSON array all give an empty list.
QJsonArray FakeServiceProcess::jsonReply(const QDBusMessage &reply, const char *what) const
{
    if (!succeeded(reply, what) || reply.arguments().isEmpty())
        return {};
    return QJsonDocument::fromJson(reply.arguments().constFirst().toString().toUtf8()).array();
}

bool FakeServiceProcess::succeeded(const QDBusMessage &reply, const char *what) const
{
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    qWarning("fake_service %s could not %s: %s", qPrintable(_serviceName), what, qPrintable(reply.errorMessage()));
    return false;
}
