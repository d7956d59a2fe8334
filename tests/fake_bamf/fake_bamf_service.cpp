// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fake_bamf_service.h"

#include "bamf_names.h"
#include "fake_bamf_control.h"

#include <QDBusConnectionInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

namespace {

// Answers D-Bus method calls from a table of objects, interfaces and members that a JSON scenario
// fills. handleMessage parts the calls to the control object from the rest, which are logged and
// then looked up in the table. Replies made here go out through send, which can hold them back,
// while plain introspection is left to Qt, which asks introspect for the XML. Loading a scenario
// replaces the table and empties the log, so a test loads first, lets its calls happen and reads
// the log last.
const QString IntrospectableInterface = QStringLiteral("org.freedesktop.DBus.Introspectable");
const QString InvalidArgsError = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
const QString FailedError = QStringLiteral("org.freedesktop.DBus.Error.Failed");
const QString UnknownMethodError = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");

// Kept by hand in step with answerControlCall, which compares names and signatures: the four "s"
// arguments of EmitSignal here are the "ssss" it expects there.
const char ControlIntrospection[] = R"(  <interface name="org.tamsivo.FakeBamf">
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
    <method name="ReleaseName"/>
  </interface>
)";

// A scenario describes methods only, so introspect adds this signal to the matcher's interface
// itself.
const char MatcherSignalIntrospection[] = R"(    <signal name="ActiveWindowChanged">
      <arg name="old_win" type="s"/>
      <arg name="new_win" type="s"/>
    </signal>
)";

// Lists output arguments alone, because a scenario does not say what a member takes. A member that
// answers with an error has no signatures and shows as a method without arguments.
QString methodIntrospection(const QString &name, const FakeReply &reply)
{
    QString xml = QStringLiteral("    <method name=\"%1\">\n").arg(name.toHtmlEscaped());
    for (const QString &signature : reply.signatures)
        xml += QStringLiteral("      <arg type=\"%1\" direction=\"out\"/>\n").arg(signature.toHtmlEscaped());
    return xml + QStringLiteral("    </method>\n");
}

} // namespace

FakeBamfService::FakeBamfService(const QDBusConnection &bus, QObject *parent)
    : QDBusVirtualObject(parent), _bus(bus)
{
    // The matcher is there from the start, so the daemon looks like BAMF
    // before any scenario is loaded.
    _objects.insert(bamf::MatcherPath, { { bamf::MatcherInterface, {} } });
}

// Returning true claims the message, so a reply must then come from here; false leaves it to Qt.
bool FakeBamfService::handleMessage(const QDBusMessage &message, const QDBusConnection &)
{
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    // Control calls return before the log is written, so a test that reads the log does not find
    // its own orders in it.
    if (message.path() == FakeBamfControl::Path) {
        if (message.interface() == IntrospectableInterface)
            return false;
        answerControlCall(message);
        return true;
    }
    // Logged on arrival and before the lookup, so calls that end in UnknownMethod, introspection
    // and calls with a delayed reply are in the log too.
    _calls.append({ message.path(), message.interface(), message.member() });
    // Qt answers introspection itself, from introspect(), unless the scenario
    // says how this object answers it.
    if (message.interface() == IntrospectableInterface && !describedReply(message))
        return false;
    answerScenarioCall(message);
    return true;
}

// Returns interface elements only, without a node element around them. A path that is not in the
// table gives an empty text.
QString FakeBamfService::introspect(const QString &path) const
{
    if (path == FakeBamfControl::Path)
        return QString::fromLatin1(ControlIntrospection);

    QString xml;
    const Interfaces interfaces = _objects.value(path);
    for (auto interface = interfaces.cbegin(); interface != interfaces.cend(); ++interface) {
        xml += QStringLiteral("  <interface name=\"%1\">\n").arg(interface.key().toHtmlEscaped());
        for (auto member = interface->cbegin(); member != interface->cend(); ++member)
            xml += methodIntrospection(member.key(), member.value());
        if (path == bamf::MatcherPath && interface.key() == bamf::MatcherInterface)
            xml += QString::fromLatin1(MatcherSignalIntrospection);
        xml += QStringLiteral("  </interface>\n");
    }
    return xml;
}

// The pointer leads into _objects and is good only until loadScenario replaces the table, so
// callers use it at once and do not keep it.
const FakeReply *FakeBamfService::describedReply(const QDBusMessage &call) const
{
    const auto object = _objects.constFind(call.path());
    if (object == _objects.cend())
        return nullptr;
    // Interfaces are tried in the order of their names. If "a.X" and "b.X" both describe Get, a
    // call of Get without an interface gets the reply of "a.X".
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

void FakeBamfService::answerScenarioCall(const QDBusMessage &call)
{
    if (const FakeReply *reply = describedReply(call)) {
        send(call, makeFakeReply(call, *reply), reply->delayMs);
        return;
    }
    const QString message = QStringLiteral("No such method '%1' in interface '%2' at object path '%3' (signature '%4')")
                                    .arg(call.member(), call.interface(), call.path(), call.signature());
    send(call, call.createErrorReply(UnknownMethodError, message), 0);
}

// The handlers only build a reply; it is sent once, at the end and without delay, so each branch
// must leave a reply behind, be it an error.
void FakeBamfService::answerControlCall(const QDBusMessage &call)
{
    if (call.interface() != FakeBamfControl::Interface && !call.interface().isEmpty()) {
        send(call, call.createErrorReply(UnknownMethodError, QStringLiteral("unknown interface")), 0);
        return;
    }
    const QString method = call.member();
    QDBusMessage reply;
    // Comparing the signature also guards the handlers, which read their arguments by position
    // without counting them: "ssss" is what makes at(3) valid in emitSignal and emitSignals.
    if (method == FakeBamfControl::LoadScenario && call.signature() == QLatin1String("s"))
        reply = loadScenario(call);
    else if (method == FakeBamfControl::EmitSignal && call.signature() == QLatin1String("ssss"))
        reply = emitSignal(call);
    else if (method == FakeBamfControl::EmitSignals && call.signature() == QLatin1String("ssss"))
        reply = emitSignals(call);
    else if (method == FakeBamfControl::Calls && call.signature().isEmpty())
        reply = callLog(call);
    else if (method == FakeBamfControl::ReleaseName && call.signature().isEmpty())
        reply = releaseName(call);
    else
        reply = call.createErrorReply(UnknownMethodError,
                                      QStringLiteral("no control method %1(%2)").arg(method, call.signature()));
    send(call, reply, 0);
}

// Builds the new table aside and puts it in place only after the whole scenario has been read. A
// bad reply description therefore leaves the old table and the old log as they were.
QDBusMessage FakeBamfService::loadScenario(const QDBusMessage &call)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(call.arguments().constFirst().toString().toUtf8(),
                                                           &parseError);
    if (!document.isObject())
        return call.createErrorReply(InvalidArgsError, QStringLiteral("scenario is no JSON object: %1")
                                                               .arg(parseError.errorString()));

    // The matcher is put in first, so a scenario adds to it and cannot remove it. The scenario
    // "{}" leaves just the bare matcher.
    QHash<QString, Interfaces> objects { { bamf::MatcherPath, { { bamf::MatcherInterface, {} } } } };
    const QJsonObject described = document.object().value(FakeBamfControl::Key::Objects).toObject();
    for (auto object = described.begin(); object != described.end(); ++object) {
        const QJsonObject interfaces = object->toObject();
        for (auto interface = interfaces.begin(); interface != interfaces.end(); ++interface) {
            // The lookup creates missing entries, so an interface described without members still
            // exists and shows up in introspection.
            Members &members = objects[object.key()][interface.key()];
            const QJsonObject memberReplies = interface->toObject();
            for (auto member = memberReplies.begin(); member != memberReplies.end(); ++member) {
                QString error;
                const std::optional<FakeReply> reply = parseFakeReply(member->toObject(), &error);
                // The message names the place, as in "/a b.X.Get: ..." for the member Get of the
                // interface "b.X" at "/a".
                if (!reply)
                    return call.createErrorReply(InvalidArgsError,
                                                 QStringLiteral("%1 %2.%3: %4")
                                                         .arg(object.key(), interface.key(), member.key(), error));
                members.insert(member.key(), *reply);
            }
        }
    }
    _objects = objects;
    // The log starts anew with each scenario that loads, so it holds only calls that arrived under
    // the current one.
    _calls.clear();
    return call.createReply();
}

// One signal is the case of a list with one argument list: the arguments [x] go on as [[x]]. The
// explicit QJsonValue makes the array an element of the new one rather than its content.
QDBusMessage FakeBamfService::emitSignal(const QDBusMessage &call)
{
    const QJsonDocument arguments = QJsonDocument::fromJson(call.arguments().at(3).toString().toUtf8());
    if (!arguments.isArray())
        return call.createErrorReply(InvalidArgsError, QStringLiteral("\"arguments\" must be a list"));
    return sendSignals(call, QJsonArray { QJsonValue(arguments.array()) });
}

// The outer list sets the number of signals: [[], []] emits two without arguments, and an empty
// list emits none and still succeeds.
QDBusMessage FakeBamfService::emitSignals(const QDBusMessage &call)
{
    const QJsonDocument argumentLists = QJsonDocument::fromJson(call.arguments().at(3).toString().toUtf8());
    if (!argumentLists.isArray())
        return call.createErrorReply(InvalidArgsError, QStringLiteral("the argument lists must be a list"));
    return sendSignals(call, argumentLists.array());
}

// Arguments 0 to 2 of the call are the signal's path, interface and member; the callers have
// already parsed the fourth. The signals are handed to the bus before the reply to the call is.
QDBusMessage FakeBamfService::sendSignals(const QDBusMessage &call, const QJsonArray &argumentLists)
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
        // That promise covers parsing only. When the bus refuses a signal here, the ones before it
        // are already out.
        if (!_bus.send(signal))
            return call.createErrorReply(FailedError, _bus.lastError().message());
    }
    return call.createReply();
}

// Entries stand in order of arrival, and reading leaves the log as it is, so a test may ask again
// and see it grow.
QDBusMessage FakeBamfService::callLog(const QDBusMessage &call) const
{
    QJsonArray log;
    for (const Call &logged : _calls)
        log.append(QJsonObject { { FakeBamfControl::Key::Path, logged.path },
                                 { FakeBamfControl::Key::Interface, logged.interface },
                                 { FakeBamfControl::Key::Member, logged.member } });
    return call.createReply(QString::fromUtf8(QJsonDocument(log).toJson(QJsonDocument::Compact)));
}

// Gives up the name alone; the table, the log and the connection stay. A second call gets the
// error, as the name is no longer held.
QDBusMessage FakeBamfService::releaseName(const QDBusMessage &call)
{
    if (!_bus.unregisterService(bamf::Service))
        return call.createErrorReply(FailedError, QStringLiteral("%1 was not ours").arg(bamf::Service));
    return call.createReply();
}

// The lambda copies both messages because a delayed delivery runs after the caller has returned. A
// delay holds back just its own reply: a call answered after 200 ms can be overtaken by a later
// one without delay.
void FakeBamfService::send(const QDBusMessage &call, const QDBusMessage &reply, int delayMs)
{
    const auto deliver = [this, call, reply] {
        // A description the bus cannot carry (a malformed object path, say)
        // still has to answer, or the caller would wait for its time-out.
        if (!_bus.send(reply))
            _bus.send(call.createErrorReply(FailedError, QStringLiteral("the described reply cannot be sent: %1")
                                                                 .arg(_bus.lastError().message())));
    };
    // With this object as its context, the timer does not fire once the service is gone. Zero and
    // negative delays send at once.
    if (delayMs > 0)
        QTimer::singleShot(delayMs, this, deliver);
    else
        deliver();
}
