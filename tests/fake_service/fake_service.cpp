// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fake_service.h"

#include "fake_service_control.h"

#include <QDBusConnectionInterface>
#include <QDBusUnixFileDescriptor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Answers D-Bus calls from a table of described replies that a test loads as JSON, and records the
// calls it receives. Messages enter through handleMessage(), which sends calls on the control path
// to answerControlCall() and other calls, once logged, to the scenario lookup or to Qt's own
// introspection. Control methods replace the table, emit signals, read back the log and the
// descriptors handed out, or give up the bus name. Replies leave through send(), at once or after
// the described delay. _objects holds the current scenario, while _handedOut outlives scenario
// changes.
const QString IntrospectableInterface = QStringLiteral("org.freedesktop.DBus.Introspectable");
const QString InvalidArgsError = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
const QString FailedError = QStringLiteral("org.freedesktop.DBus.Error.Failed");
const QString UnknownMethodError = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");

// Qt publishes this text as it stands, so it has to be kept in step by hand with the names and
// signatures tested in answerControlCall(): four "in" arguments of type "s" here are the "ssss"
// compared there.
const char ControlIntrospection[] = R"(  <interface name="org.tamsivo.FakeService">
    <method name="LoadScenario">
      <arg name="scenario" type="s" direction="in"/>
    </method>
    <method name="EmitSignal">
      <arg name="path" type="s" direction="in"/>
      <arg name="interface" type="s" direction="in"/>
      <arg name="member" type="s" direction="in"/>
      <arg name="arguments" type="s" direction="in"/>
    </method>
    <method name="EmitSignals">
      <arg name="path" type="s" direction="in"/>
      <arg name="interface" type="s" direction="in"/>
      <arg name="member" type="s" direction="in"/>
      <arg name="argument_lists" type="s" direction="in"/>
    </method>
    <method name="Calls">
      <arg name="calls" type="s" direction="out"/>
    </method>
    <method name="Descriptors">
      <arg name="descriptors" type="s" direction="out"/>
    </method>
    <method name="ReleaseName"/>
  </interface>
)";

// Only "out" arguments are listed, because a description says nothing of the arguments a call
// brings. A reply with the signatures "s" and "u" gives two arg lines, in that order.
QString methodIntrospection(const QString &name, const FakeReply &reply)
{
    QString xml = QStringLiteral("    <method name=\"%1\">\n").arg(name.toHtmlEscaped());
    for (const QString &signature : reply.signatures)
        xml += QStringLiteral("      <arg type=\"%1\" direction=\"out\"/>\n").arg(signature.toHtmlEscaped());
    return xml + QStringLiteral("    </method>\n");
}

// Whether the other end of the pipe whose reading end this is is still open somewhere.
bool writerHoldsOn(int readEnd)
{
    // The zero time-out makes this a look at the present state that does not block. With a writer
    // left and nothing written, poll() returns 0. Once the last writer has closed, it reports
    // POLLHUP. Bytes waiting in the pipe set POLLIN, which alone still counts as open.
    pollfd watched { readEnd, POLLIN, 0 };
    return ::poll(&watched, 1, 0) == 0 || !(watched.revents & (POLLHUP | POLLERR));
}

QString compactJson(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace

FakeService::FakeService(const QDBusConnection &bus, const QString &serviceName, const ServedObject &base,
                         QObject *parent)
    : QDBusVirtualObject(parent), _bus(bus), _serviceName(serviceName), _base(base), _objects(baseObjects())
{ }

// Only the reading ends are left to close here. The writing ends were closed in withDescriptors()
// once a reply had its own copy.
FakeService::~FakeService()
{
    for (const HandedOut &handedOut : std::as_const(_handedOut))
        ::close(handedOut.ownEnd);
}

QHash<QString, FakeService::Interfaces> FakeService::baseObjects() const
{
    // There from the start, so the fake looks like the service it stands for
    // before any scenario is loaded.
    return { { _base.path, { { _base.interface, {} } } } };
}

// Returning false leaves the message to Qt; returning true promises that an answer is sent from
// here, now or later.
bool FakeService::handleMessage(const QDBusMessage &message, const QDBusConnection &)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    // Control calls are dealt with before the logging below, so a test that loads a scenario or
    // reads the log does not find its own calls in it.
    if (message.path() == FakeServiceControl::Path) {
        if (message.interface() == IntrospectableInterface)
            return false;
        answerControlCall(message);
        return true;
    }
    // Logged before the lookup, so calls that end in UnknownMethod and introspection calls are in
    // the log too, in the order of their arrival.
    _calls.append({ message.path(), message.interface(), message.member() });
    // Qt answers introspection itself, from introspect(), unless the scenario
    // says how this object answers it.
    if (message.interface() == IntrospectableInterface && !describedReply(message))
        return false;
    answerScenarioCall(message);
    return true;
}

QString FakeService::introspect(const QString &path) const
{
    if (path == FakeServiceControl::Path)
        return QString::fromLatin1(ControlIntrospection);

    QString xml;
    // A path the scenario does not name yields an empty map, and so an empty text rather than an
    // error.
    const Interfaces interfaces = _objects.value(path);
    for (auto interface = interfaces.cbegin(); interface != interfaces.cend(); ++interface) {
        xml += QStringLiteral("  <interface name=\"%1\">\n").arg(interface.key().toHtmlEscaped());
        for (auto member = interface->cbegin(); member != interface->cend(); ++member)
            xml += methodIntrospection(member.key(), member.value());
        // A scenario describes methods only, so the signals come from the base object and are
        // added to its one interface alone. They stay there after a scenario has added members to
        // that interface.
        if (path == _base.path && interface.key() == _base.interface)
            xml += _base.signalIntrospection;
        xml += QStringLiteral("  </interface>\n");
    }
    return xml;
}

// The pointer leads into _objects and holds only until the next scenario replaces that table, so
// callers copy what they need before returning to the event loop. Null means that nothing is
// described for the call.
const FakeReply *FakeService::describedReply(const QDBusMessage &call) const
{
    const auto object = _objects.constFind(call.path());
    if (object == _objects.cend())
        return nullptr;
    // The map is sorted by interface name, so a call without an interface gets the first match in
    // that order: if both "a.B" and "a.C" describe "Get", the reply of "a.B" is used.
    for (auto interface = object->cbegin(); interface != object->cend(); ++interface) {
        // A call without an interface may reach a member of any of them.
        if (!call.interface().isEmpty() && interface.key() != call.interface())
            continue;
        const auto member = interface->constFind(call.member());
        if (member != interface->cend())
            return &*member;
    }
    return nullptr;
}

void FakeService::answerScenarioCall(const QDBusMessage &call)
{
    if (const FakeReply *described = describedReply(call)) {
        const std::optional<FakeReply> reply = withDescriptors(call, *described);
        if (!reply) {
            send(call,
                 call.createErrorReply(FailedError,
                                       QStringLiteral("no descriptor to hand out: %1")
                                               .arg(QString::fromLocal8Bit(strerror(errno)))),
                 0);
            return;
        }
        send(call, makeFakeReply(call, *reply), reply->delayMs);
        return;
    }
    const QString message = QStringLiteral("No such method '%1' in interface '%2' at object path '%3' (signature '%4')")
                                    .arg(call.member(), call.interface(), call.path(), call.signature());
    send(call, call.createErrorReply(UnknownMethodError, message), 0);
}

// Each placeholder gets a pipe of its own: a reply describing two "h" arguments adds two entries
// to _handedOut, both under the same call. No value means that a pipe could not be made, and the
// caller then reads the reason from errno.
std::optional<FakeReply> FakeService::withDescriptors(const QDBusMessage &call, FakeReply reply)
{
    for (QVariant &argument : reply.arguments) {
        if (!isFakeDescriptor(argument))
            continue;
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return std::nullopt;
        // The reply carries a copy of the writing end; the fake keeps only
        // the reading end, which hangs up once every copy is closed.
        argument = QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]));
        ::close(ends[1]);
        // The entry owns the reading end from here on. Entries are kept until the destructor, also
        // across scenario changes, so a test can still ask about a descriptor from an earlier
        // scenario.
        _handedOut.append({ { call.path(), call.interface(), call.member() }, ends[0] });
    }
    return reply;
}

// The signature is compared along with the name before a handler runs, which is what lets the
// handlers index the arguments without checking their number or type. A call EmitSignal(ss)
// therefore ends in the error at the bottom. An empty interface is accepted, as D-Bus lets callers
// leave it out.
void FakeService::answerControlCall(const QDBusMessage &call)
{
    if (call.interface() != FakeServiceControl::Interface && !call.interface().isEmpty()) {
        send(call, call.createErrorReply(UnknownMethodError, QStringLiteral("unknown interface")), 0);
        return;
    }
    const QString method = call.member();
    QDBusMessage reply;
    if (method == FakeServiceControl::LoadScenario && call.signature() == QLatin1String("s"))
        reply = loadScenario(call);
    else if (method == FakeServiceControl::EmitSignal && call.signature() == QLatin1String("ssss"))
        reply = emitSignal(call);
    else if (method == FakeServiceControl::EmitSignals && call.signature() == QLatin1String("ssss"))
        reply = emitSignals(call);
    else if (method == FakeServiceControl::Calls && call.signature().isEmpty())
        reply = callLog(call);
    else if (method == FakeServiceControl::Descriptors && call.signature().isEmpty())
        reply = descriptors(call);
    else if (method == FakeServiceControl::ReleaseName && call.signature().isEmpty())
        reply = releaseName(call);
    else
        reply = call.createErrorReply(UnknownMethodError,
                                      QStringLiteral("no control method %1(%2)").arg(method, call.signature()));
    send(call, reply, 0);
}

// The new table is built in a local variable and takes the place of the old one only when each
// member has parsed. After an error the previous scenario and its call log are still in force.
QString FakeService::loadScenario(const QByteArray &scenario)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(scenario, &parseError);
    if (!document.isObject())
        return QStringLiteral("scenario is no JSON object: %1").arg(parseError.errorString());

    // Starting from the base object, not from _objects, makes a scenario replace the one before it
    // instead of adding to it, while the base object stays in place.
    QHash<QString, Interfaces> objects = baseObjects();
    const QJsonObject described = document.object().value(FakeServiceControl::Key::Objects).toObject();
    for (auto object = described.begin(); object != described.end(); ++object) {
        const QJsonObject interfaces = object->toObject();
        for (auto interface = interfaces.begin(); interface != interfaces.end(); ++interface) {
            // The operators create missing entries, so an interface described without members is
            // still there for introspection. For the base path they find the entry already made
            // and fill it.
            Members &members = objects[object.key()][interface.key()];
            const QJsonObject memberReplies = interface->toObject();
            for (auto member = memberReplies.begin(); member != memberReplies.end(); ++member) {
                QString error;
                const std::optional<FakeReply> reply = parseFakeReply(member->toObject(), &error);
                if (!reply)
                    return QStringLiteral("%1 %2.%3: %4").arg(object.key(), interface.key(), member.key(), error);
                members.insert(member.key(), *reply);
            }
        }
    }
    _objects = objects;
    // The log covers one scenario at a time; calls made under the previous one are dropped.
    _calls.clear();
    return {};
}

QDBusMessage FakeService::loadScenario(const QDBusMessage &call)
{
    const QString error = loadScenario(call.arguments().constFirst().toString().toUtf8());
    return error.isEmpty() ? call.createReply() : call.createErrorReply(InvalidArgsError, error);
}

QDBusMessage FakeService::emitSignal(const QDBusMessage &call)
{
    const QJsonDocument arguments = QJsonDocument::fromJson(call.arguments().at(3).toString().toUtf8());
    if (!arguments.isArray())
        return call.createErrorReply(InvalidArgsError, QStringLiteral("\"arguments\" must be a list"));
    // The arguments of the one signal become the only element of an outer list, so "[]" turns into
    // "[[]]": one signal without arguments, where an empty list given to EmitSignals sends none.
    return sendSignals(call, QJsonArray { QJsonValue(arguments.array()) });
}

QDBusMessage FakeService::emitSignals(const QDBusMessage &call)
{
    const QJsonDocument argumentLists = QJsonDocument::fromJson(call.arguments().at(3).toString().toUtf8());
    if (!argumentLists.isArray())
        return call.createErrorReply(InvalidArgsError, QStringLiteral("the argument lists must be a list"));
    return sendSignals(call, argumentLists.array());
}

// Parses the lists into messages first and sends in a second loop. If the bus refuses a message in
// that second loop, the ones before it have already gone out. The reply follows the signals on the
// same connection, so a caller subscribed to them receives them before its call returns.
QDBusMessage FakeService::sendSignals(const QDBusMessage &call, const QJsonArray &argumentLists)
{
    const QVariantList request = call.arguments();
    QList<QDBusMessage> signalMessages;
    for (const QJsonValue &arguments : argumentLists) {
        QStringList signatures;
        QString error;
        const std::optional<QVariantList> values = parseFakeArguments(arguments, &signatures, &error);
        if (!values)
            return call.createErrorReply(InvalidArgsError, error);
        QDBusMessage signal = QDBusMessage::createSignal(request.at(0).toString(), request.at(1).toString(),
                                                         request.at(2).toString());
        signal.setArguments(*values);
        signalMessages << signal;
    }
    // All or nothing: a malformed list sends none of them.
    for (const QDBusMessage &signal : std::as_const(signalMessages)) {
        if (!_bus.send(signal))
            return call.createErrorReply(FailedError, _bus.lastError().message());
    }
    return call.createReply();
}

QDBusMessage FakeService::callLog(const QDBusMessage &call) const
{
    QJsonArray log;
    for (const Call &logged : _calls)
        log.append(QJsonObject { { FakeServiceControl::Key::Path, logged.path },
                                 { FakeServiceControl::Key::Interface, logged.interface },
                                 { FakeServiceControl::Key::Member, logged.member } });
    return call.createReply(compactJson(log));
}

// The state is sampled anew at each call. While a reply with a delay is waiting, it holds the
// writing end itself, so its descriptor is listed as open before the caller has received it.
QDBusMessage FakeService::descriptors(const QDBusMessage &call) const
{
    QJsonArray list;
    for (const HandedOut &handedOut : _handedOut)
        list.append(QJsonObject { { FakeServiceControl::Key::Path, handedOut.call.path },
                                  { FakeServiceControl::Key::Interface, handedOut.call.interface },
                                  { FakeServiceControl::Key::Member, handedOut.call.member },
                                  { FakeServiceControl::Key::Open, writerHoldsOn(handedOut.ownEnd) } });
    return call.createReply(compactJson(list));
}

// Only the name goes; the connection and the object tree are untouched, so calls to the unique
// name are still answered. A second call gets the error, since the name is no longer held.
QDBusMessage FakeService::releaseName(const QDBusMessage &call)
{
    if (!_bus.unregisterService(_serviceName))
        return call.createErrorReply(FailedError, QStringLiteral("%1 was not ours").arg(_serviceName));
    return call.createReply();
}

void FakeService::send(const QDBusMessage &call, const QDBusMessage &reply, int delayMs)
{
    const auto deliver = [this, call, reply] {
        // A description the bus cannot carry (a malformed object path, say)
        // still has to answer, or the caller would wait for its time-out.
        if (!_bus.send(reply))
            _bus.send(call.createErrorReply(FailedError,
                                            QStringLiteral("the described reply cannot be sent: %1")
                                                    .arg(_bus.lastError().message())));
    };
    if (delayMs > 0)
        QTimer::singleShot(delayMs, this, deliver);
    else
        deliver();
}
