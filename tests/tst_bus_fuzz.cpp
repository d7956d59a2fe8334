// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The tracker against a daemon that answers every question at random: error
// replies, replies without arguments or with extra ones, wrong types, empty
// strings, "/", invalid object paths, strings of a mebibyte, slow replies,
// and now and then none at all for a while. Whatever it sends, every change
// ends in exactly one switch, to what the
// answers amount to; the ledger records what the switches said; the console
// keeps one whole line per event and Qt has nothing to warn about.
//
// The seed is printed first; TAMSIVO_FUZZ_SEED=<seed> replays a run and
// TAMSIVO_FUZZ_CHANGES=<n> makes it longer.

#include "console.h"
#include "expected_lines.h"
#include "export_check.h"
#include "fake_bamf_process.h"
#include "manual_clocks.h"
#include "private_bus.h"
#include "sources/bamf_names.h"
#include "sources/bamf_source.h"
#include "stdout_capture.h"
#include "switch_watcher.h"
#include "test_apps.h"
#include "tracker.h"
#include "tracking_start.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <random>

using namespace FakeAnswer;

namespace {

constexpr int DefaultChanges = 2000;
constexpr int ChangesPerRound = 100;
// Every this many rounds the daemon leaves the round's last change unanswered
// for longer than the program waits for any one call (2 s), and answers again
// when the program asks it in the background what is in front.
constexpr int StallRoundEvery = 4;
constexpr int StalledReplyMs = 3000;
constexpr int HugeLength = 1024 * 1024;
// Far below the bus's reply time-out of 25 s.
constexpr int MaxSlowReplyMs = 20;
constexpr int MaxExtraArguments = 3;
// One round, with its slow and huge replies, on a loaded machine under the sanitizers.
constexpr int RoundTimeoutMs = 180 * 1000;
// What one change printed, written out by a writer that the machine starves.
constexpr int ConsoleDrainTimeoutMs = 30 * 1000;
// Signals name something other than a proper window path one time in this
// many, and a huge path one time in HugeSignalPathOneIn.
constexpr int OddSignalPathOneIn = 3;
constexpr int HugeSignalPathOneIn = 100;
// Names and desktop files repeat over this many values, so keys are shared.
constexpr int DistinctNames = 7;
constexpr int DistinctDesktopFiles = 5;

// How much of a reply description a failure report shows.
constexpr qsizetype ShownReplyLength = 300;

using bamf::ApplicationInterface;
using bamf::ViewInterface;
const QString UnknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
const QStringList ErrorNames { QStringLiteral("org.freedesktop.DBus.Error.Failed"), UnknownMethod,
                               QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                               QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                               QStringLiteral("org.ayatana.bamf.Error.Gone") };
// Object paths no bus can carry, some with what would break a console line.
const QStringList InvalidPaths { QStringLiteral("relative/path"),      QStringLiteral("/double//slash"),
                                 QStringLiteral("/trailing/"),         QStringLiteral("/with-dash"),
                                 QStringLiteral("/with space"),        QStringLiteral("/名字"),
                                 QStringLiteral("/line\nbreak"),       QStringLiteral("/carriage\rreturn"),
                                 QStringLiteral("/escape\x1b[2Jhere"), QStringLiteral("/tab\there"),
                                 QStringLiteral("/per%1cent%2") };
// What a huge string is made of: a valid object path, an invalid one, text with line breaks.
const QStringList HugePieces { QStringLiteral("/x"), QStringLiteral("x"), QStringLiteral("行\n") };
const QStringList ConnectedLines { QStringLiteral("成功连接到BAMF DBus服务"),
                                   QStringLiteral("开始跟踪应用程序使用情况") };
const QStringList LookupMethods { QStringLiteral("Application"), QStringLiteral("GetApplication"),
                                  QStringLiteral("application") };
// What a change that the daemon left unanswered shows.
const QString UnansweredLine = QStringLiteral("处理窗口变化时出错: BAMF服务没有应答");

quint64 fuzzSeed()
{
    bool ok = false;
    const quint64 fromEnvironment = qEnvironmentVariable("TAMSIVO_FUZZ_SEED").toULongLong(&ok);
    return ok ? fromEnvironment : QRandomGenerator::system()->generate64();
}

int fuzzChanges()
{
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("TAMSIVO_FUZZ_CHANGES", &ok);
    return ok && fromEnvironment > 0 ? fromEnvironment : DefaultChanges;
}

// The grammar of D-Bus object paths: "/", or "/"-separated non-empty
// elements of [A-Za-z0-9_].
bool isValidObjectPath(const QString &path)
{
    if (path == QLatin1String("/"))
        return true;
    if (!path.startsWith(u'/') || path.endsWith(u'/') || path.contains(QLatin1String("//")))
        return false;
    return std::all_of(path.cbegin(), path.cend(), [](QChar c) {
        return c == u'/' || c == u'_' || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')
                || (c >= u'0' && c <= u'9');
    });
}

// A text from the bus as the console shows it, within one line: line
// breaks and other control characters (tabs aside) as escapes.
QString shown(const QString &text)
{
    const auto escapedAsCode = [](QChar c) {
        const QChar::Category category = c.category();
        const bool reordersTheLine = (c >= u'\u202a' && c <= u'\u202e') || (c >= u'\u2066' && c <= u'\u2069');
        return (category == QChar::Other_Control && c != u'\t') || category == QChar::Separator_Line
                || category == QChar::Separator_Paragraph || reordersTheLine;
    };
    // The same characters, found faster in the mebibyte texts.
    static const QRegularExpression anyEscaped(QStringLiteral(
            "[\\x{0}-\\x{8}\\x{a}-\\x{1f}\\x{7f}-\\x{9f}\\x{2028}\\x{2029}\\x{202a}-\\x{202e}\\x{2066}-\\x{2069}]"));
    if (!text.contains(anyEscaped))
        return text;
    QString line;
    for (const QChar c : text) {
        if (c == u'\n')
            line += QLatin1String("\\n");
        else if (c == u'\r')
            line += QLatin1String("\\r");
        else if (escapedAsCode(c))
            line += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            line += c;
    }
    return line;
}

// A reply the fake daemon sends, and what it amounts to for the program.
struct Reply
{
    enum Reading { ErrorReply, NoArguments, WrongType, Value };

    QJsonObject description;
    Reading reading = ErrorReply;
    QString text; // a string answer, or the first element of a list answer
    bool emptyList = false;
};

Reply makeReply(const QJsonObject &description, Reply::Reading reading, const QString &text = QString(),
                bool emptyList = false)
{
    return { description, reading, text, emptyList };
}

// A string argument as a signal or reply carries it, and its text.
struct Text
{
    QJsonObject argument;
    QString text;
};

Text plain(const QString &text)
{
    return { argument(QStringLiteral("s"), text), text };
}

QJsonArray concatenated(QJsonArray arguments, const QJsonArray &more)
{
    for (const QJsonValue &argument : more)
        arguments.append(argument);
    return arguments;
}

class Fuzzer
{
public:
    explicit Fuzzer(quint64 seed) : _random(seed) { }

    int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(_random); }
    bool oneIn(int n) { return below(n) == 0; }
    template<typename T>
    const T &pick(const QList<T> &values)
    {
        return values.at(below(int(values.size())));
    }

    // The answer of a member whose reply is one string; proper is what a sound daemon says.
    Reply stringAnswer(const QString &proper)
    {
        switch (kind()) {
        case Kind::Error:
            return makeReply(error(pick(ErrorNames)), Reply::ErrorReply);
        case Kind::NoArguments:
            return makeReply(returning({}), Reply::NoArguments);
        case Kind::WrongType:
            return makeReply(returning({ wrongTypeForString(proper) }), Reply::WrongType);
        case Kind::Empty:
            return value(plain(QString()));
        case Kind::Root:
            return value(plain(QStringLiteral("/")));
        case Kind::InvalidPath:
            return value(plain(pick(InvalidPaths)));
        case Kind::Huge:
            return value(huge());
        case Kind::ExtraArguments:
            return { returning(concatenated({ argument(QStringLiteral("s"), proper) }, extraArguments())), Reply::Value,
                     proper };
        case Kind::Slow:
            return { delayed(string(proper), slowness()), Reply::Value, proper };
        case Kind::Proper:
            break;
        }
        return value(plain(proper));
    }

    // The answer of Parents, whose reply is a list of object paths.
    Reply listAnswer(const QString &proper)
    {
        const auto list = [](const QStringList &paths, QJsonObject description = {}) {
            if (description.isEmpty())
                description = stringList(paths);
            return Reply { description, Reply::Value, paths.value(0), paths.isEmpty() };
        };
        switch (kind()) {
        case Kind::Error:
            return makeReply(error(pick(ErrorNames)), Reply::ErrorReply);
        case Kind::NoArguments:
            return makeReply(returning({}), Reply::NoArguments);
        case Kind::WrongType:
            return makeReply(returning({ wrongTypeForList(proper) }), Reply::WrongType);
        case Kind::Empty:
            return list(oneIn(2) ? QStringList() : QStringList { QString() });
        case Kind::Root:
            return list({ QStringLiteral("/") });
        case Kind::InvalidPath:
            return list({ pick(InvalidPaths), proper });
        case Kind::Huge:
            return list({ proper },
                        returning({ repeated(QStringLiteral("as"), QJsonArray { proper },
                                             HugeLength / int(proper.size())) }));
        case Kind::ExtraArguments:
            return list({ proper },
                        returning(concatenated({ argument(QStringLiteral("as"), QJsonArray { proper }) },
                                               extraArguments())));
        case Kind::Slow:
            return list({ proper }, delayed(stringList({ proper }), slowness()));
        case Kind::Proper:
            break;
        }
        return list({ proper });
    }

    // A path as a signal names it.
    Text signalPath(const QString &proper)
    {
        if (oneIn(HugeSignalPathOneIn))
            return huge();
        if (!oneIn(OddSignalPathOneIn))
            return plain(proper);
        switch (below(3)) {
        case 0:
            return plain(oneIn(2) ? QString() : QStringLiteral("/"));
        case 1:
            return plain(pick(InvalidPaths));
        default:
            return plain(proper + QStringLiteral("/gone"));
        }
    }

private:
    enum class Kind { Error, NoArguments, WrongType, Empty, Root, InvalidPath, Huge, ExtraArguments, Slow, Proper };

    // Huge replies cost by far the most time, and a few of them take every
    // path there is; sound ones are what leads further down the chain.
    Kind kind()
    {
        static const std::array<double, 10> weights { 10, 10, 10, 10, 10, 10, 1, 10, 10, 20 };
        return Kind(std::discrete_distribution<int>(weights.cbegin(), weights.cend())(_random));
    }
    int slowness() { return 1 + below(MaxSlowReplyMs); }

    static Reply value(const Text &text) { return { returning({ text.argument }), Reply::Value, text.text }; }

    Text huge()
    {
        const QString &piece = pick(HugePieces);
        const int count = HugeLength / int(piece.size());
        return { repeated(QStringLiteral("s"), piece, count), piece.repeated(count) };
    }

    QJsonObject wrongTypeForString(const QString &proper)
    {
        const QList<QJsonObject> wrong {
            argument(QStringLiteral("i"), 7),
            argument(QStringLiteral("u"), 7),
            argument(QStringLiteral("b"), true),
            argument(QStringLiteral("d"), 0.5),
            argument(QStringLiteral("y"), 1),
            argument(QStringLiteral("n"), -2),
            argument(QStringLiteral("x"), -4),
            argument(QStringLiteral("t"), 5),
            argument(QStringLiteral("o"), QStringLiteral("/org/ayatana/bamf/application/0")),
            argument(QStringLiteral("g"), QStringLiteral("s")),
            argument(QStringLiteral("as"), QJsonArray { proper }),
            argument(QStringLiteral("ao"), QJsonArray { QStringLiteral("/org/ayatana/bamf/application/0") }),
            argument(QStringLiteral("v"), argument(QStringLiteral("s"), proper)),
        };
        return pick(wrong);
    }

    QJsonObject wrongTypeForList(const QString &proper)
    {
        const QList<QJsonObject> wrong {
            argument(QStringLiteral("s"), proper),
            argument(QStringLiteral("i"), 1),
            argument(QStringLiteral("o"), QStringLiteral("/org/ayatana/bamf/application/0")),
            argument(QStringLiteral("ao"), QJsonArray { QStringLiteral("/org/ayatana/bamf/application/0") }),
            argument(QStringLiteral("v"), argument(QStringLiteral("as"), QJsonArray { proper })),
            argument(QStringLiteral("b"), false),
        };
        return pick(wrong);
    }

    QJsonArray extraArguments()
    {
        const QList<QJsonObject> extras {
            argument(QStringLiteral("s"), QStringLiteral("extra")),
            argument(QStringLiteral("i"), 1),
            argument(QStringLiteral("as"), QJsonArray { QStringLiteral("/a") }),
            argument(QStringLiteral("b"), true),
            argument(QStringLiteral("o"), QStringLiteral("/extra")),
        };
        QJsonArray arguments;
        for (int i = 1 + below(MaxExtraArguments); i > 0; --i)
            arguments.append(pick(extras));
        return arguments;
    }

    std::mt19937_64 _random;
};

// The objects the fake daemon serves in one round and how each member answers.
class DaemonScript
{
public:
    void describe(const QString &path, const QString &interface, const QString &member, const Reply &reply)
    {
        _objects[path].insert(member, { interface, reply });
    }

    // What member at path answers; UnknownMethod for what is not described.
    Reply reply(const QString &path, const QString &member) const
    {
        const auto object = _objects.constFind(path);
        if (object == _objects.cend() || !object->contains(member))
            return makeReply(error(UnknownMethod), Reply::ErrorReply);
        return object->value(member).reply;
    }

    // How the members of path answer, for a failure report.
    QString answersAt(const QString &path) const
    {
        QStringList answers;
        const QHash<QString, Described> members = _objects.value(path);
        for (auto member = members.cbegin(); member != members.cend(); ++member) {
            const QByteArray json = QJsonDocument(member->reply.description).toJson(QJsonDocument::Compact);
            answers << QStringLiteral("%1 %2").arg(member.key(), QString::fromUtf8(json.left(ShownReplyLength)));
        }
        answers.sort();
        return QStringLiteral("%1: {%2}").arg(path, answers.join(QStringLiteral("; ")));
    }

    FakeScenario scenario() const
    {
        FakeScenario scenario;
        for (auto object = _objects.cbegin(); object != _objects.cend(); ++object) {
            for (auto member = object->cbegin(); member != object->cend(); ++member)
                scenario.answer(object.key(), member->interface, member.key(), member->reply.description);
        }
        return scenario;
    }

private:
    struct Described
    {
        QString interface;
        Reply reply;
    };
    QHash<QString, QHash<QString, Described>> _objects;
};

// What the program must make of one window path: the lines it prints while
// resolving, and the application.
struct Resolution
{
    QList<ExpectedLine> lines;
    std::optional<AppInfo> app;
};

Resolution resolve(const DaemonScript &daemon, const QString &windowPath)
{
    Resolution resolution;
    // Nothing is asked about a path that is no object path.
    if (windowPath.isEmpty() || windowPath == QLatin1String("/") || !isValidObjectPath(windowPath))
        return resolution;
    QList<ExpectedLine> &lines = resolution.lines;
    lines << ExpectedLine::exactly(QStringLiteral("窗口路径: ") + shown(windowPath));

    QString appPath;
    for (const QString &method : LookupMethods) {
        const Reply reply = daemon.reply(windowPath, method);
        if (reply.reading == Reply::WrongType)
            lines << ExpectedLine::startingWith(method + QStringLiteral("方法失败: "));
        if (reply.reading != Reply::Value)
            continue;
        lines << ExpectedLine::exactly(QStringLiteral("通过%1方法获取应用路径: ").arg(method) + shown(reply.text));
        if (!reply.text.isEmpty()) {
            appPath = reply.text;
            break;
        }
    }
    if (appPath.isEmpty()) {
        const Reply reply = daemon.reply(windowPath, QStringLiteral("Parents"));
        if (reply.reading == Reply::WrongType)
            lines << ExpectedLine::startingWith(QStringLiteral("Parents方法失败: "));
        if (reply.reading == Reply::Value && !reply.emptyList) {
            appPath = reply.text;
            lines << ExpectedLine::exactly(QStringLiteral("通过Parents方法获取应用路径: ") + shown(appPath));
        }
    }
    if (appPath.isEmpty() || appPath == QLatin1String("/")) {
        lines << ExpectedLine::exactly(QStringLiteral("无法获取应用路径"));
        return resolution;
    }
    if (!isValidObjectPath(appPath))
        return resolution;

    AppInfo app { QStringLiteral("Unknown"), QString(), windowPath };
    for (const auto &[member, field] : { std::pair { QStringLiteral("Name"), &app.name },
                                         std::pair { QStringLiteral("DesktopFile"), &app.desktop_file } }) {
        const Reply reply = daemon.reply(appPath, member);
        if (reply.reading == Reply::WrongType) {
            lines << ExpectedLine::startingWith(QStringLiteral("处理窗口变化时出错: "));
            return resolution;
        }
        if (reply.reading == Reply::Value)
            *field = reply.text;
    }
    resolution.app = app;
    return resolution;
}

ExpectedLine sessionLine(const std::optional<AppInfo> &app)
{
    return ExpectedLine::exactly(app ? QStringLiteral("开始应用会话: ") + shown(app->name)
                                     : QStringLiteral("没有活动应用"));
}

// One signal of a round: the paths it names, and what the answers amount to.
struct Change
{
    Text oldPath;
    Text newPath;
    Resolution expected;
};

// One round: a daemon, its answer to ActiveWindow, and the signals it sends.
// In a round where the daemon stalls, the change it leaves unanswered (the
// last) counts for no application; then its answer to the program's question
// in the background is one change more.
struct Round
{
    DaemonScript daemon;
    Reply activeWindow;
    std::vector<Change> changes;
    int number = 0;
    int stalledChange = 0; // counted from 1; 0 when the daemon never stalls
    Resolution afterStall;

    // What the daemon answers for window k and its application.
    QString answersFor(int k) const
    {
        return daemon.answersAt(windowPath(k)) + QStringLiteral(" ") + daemon.answersAt(appPath(k));
    }

    QString windowPath(int k) const { return QStringLiteral("/org/ayatana/bamf/window/%1/%2").arg(number).arg(k); }
    QString appPath(int k) const { return QStringLiteral("/org/ayatana/bamf/application/%1/%2").arg(number).arg(k); }

    QList<QJsonArray> signalArguments() const
    {
        QList<QJsonArray> arguments;
        for (const Change &change : changes)
            arguments.append({ change.oldPath.argument, change.newPath.argument });
        return arguments;
    }
};

// Window k of round r and its application, each member answering at random.
void describeWindow(Fuzzer &fuzzer, Round &round, const QString &windowPath, const QString &appPath, int serial)
{
    for (const QString &method : LookupMethods)
        round.daemon.describe(windowPath, ViewInterface, method, fuzzer.stringAnswer(appPath));
    round.daemon.describe(windowPath, ViewInterface, QStringLiteral("Parents"), fuzzer.listAnswer(appPath));
    round.daemon.describe(appPath, ViewInterface, QStringLiteral("Name"),
                          fuzzer.stringAnswer(QStringLiteral("应用 %1").arg(serial % DistinctNames)));
    round.daemon.describe(appPath, ApplicationInterface, QStringLiteral("DesktopFile"),
                          fuzzer.stringAnswer(QStringLiteral("/usr/share/applications/app%1.desktop")
                                                      .arg(serial % DistinctDesktopFiles)));
}

Round makeRound(Fuzzer &fuzzer, int number, int changes, bool stalls)
{
    Round round;
    round.number = number;
    // ActiveWindow answers at random for window 1, which answers at random too.
    round.activeWindow = fuzzer.stringAnswer(round.windowPath(1));
    for (int k = 1; k <= changes; ++k)
        describeWindow(fuzzer, round, round.windowPath(k), round.appPath(k), number * ChangesPerRound + k);
    // A stall needs a change before it; window 1, where the program's
    // question after the stall leads, is never the one stalled. It is the
    // round's last: changes are announced one at a time, and the daemon
    // answers the program's question in the background as soon as it is asked.
    if (stalls && changes >= 2) {
        round.stalledChange = changes;
        round.activeWindow = makeReply(string(round.windowPath(1)), Reply::Value, round.windowPath(1));
        const QString stalledApp = round.appPath(round.stalledChange);
        round.daemon.describe(round.windowPath(round.stalledChange), ViewInterface, LookupMethods.first(),
                              makeReply(delayed(string(stalledApp), StalledReplyMs), Reply::Value, stalledApp));
        round.afterStall = resolve(round.daemon, round.windowPath(1));
    }
    for (int k = 1; k <= changes; ++k) {
        Change change { fuzzer.signalPath(round.windowPath(k - 1)), fuzzer.signalPath(round.windowPath(k)), {} };
        if (k == round.stalledChange) {
            // The first question about this window goes unanswered.
            change.newPath = plain(round.windowPath(k));
            change.expected.lines = { ExpectedLine::exactly(QStringLiteral("窗口路径: ") + change.newPath.text),
                                      ExpectedLine::exactly(UnansweredLine) };
        } else {
            change.expected = resolve(round.daemon, change.newPath.text);
        }
        round.changes.push_back(change);
    }
    return round;
}

// Records every switch with the clock readings the tracker took for it, and
// moves the clocks on after each one by a dwell that no double holds exactly.
// Before the next change is handled, the console writes out what this one
// printed: on a loaded machine its writer may lag far behind, and a change's
// mebibyte lines would otherwise find the queue still full of the last
// one's and be dropped, as the console drops any line that finds no room.
class SwitchRecorder
{
public:
    struct Switch
    {
        AppInfo app;
        qint64 wallMicros = 0;
        std::chrono::microseconds monotonic {};
    };

    SwitchRecorder(AppUsageTracker &tracker, ManualClocks &clocks)
        : _watcher(tracker, [this, &clocks](const AppInfo &app, size_t) {
              _switches.push_back({ app, ManualClocks::microseconds(clocks.wall).count(), clocks.monotonic });
              clocks.advance(0.1 + 0.001 * double(_switches.size() % 997));
              console::waitUntilWritten(QDeadlineTimer(ConsoleDrainTimeoutMs));
          })
    { }

    const std::vector<Switch> &switches() const { return _switches; }
    bool waitFor(size_t count, int timeoutMs) { return _watcher.waitFor(count, timeoutMs); }

private:
    std::vector<Switch> _switches;
    SwitchWatcher _watcher;
};

// The ledger the switches make: each application's session runs until the
// next switch, starting at the wall clock and lasting as the monotonic clock says.
std::vector<UsageLedger::Entry> ledgerOf(const std::vector<SwitchRecorder::Switch> &switches)
{
    std::vector<UsageLedger::Entry> entries;
    for (size_t i = 0; i + 1 < switches.size(); ++i) {
        const AppInfo &app = switches[i].app;
        if (isNoApp(app))
            continue;
        const QString key = app.app_key();
        auto entry =
                std::find_if(entries.begin(), entries.end(), [&](const UsageLedger::Entry &e) { return e.key == key; });
        if (entry == entries.end())
            entry = entries.insert(entries.end(), { key, {} });
        const qint64 start = switches[i].wallMicros;
        const qint64 duration = (switches[i + 1].monotonic - switches[i].monotonic).count();
        const auto seconds = [](qint64 micros) { return double(micros) / 1e6; };
        entry->record.total_time += seconds(duration);
        entry->record.name = app.name;
        entry->record.sessions.append({ seconds(start), seconds(start + duration), seconds(duration) });
    }
    return entries;
}

QString shortened(const QString &text)
{
    constexpr qsizetype ShownLength = 80;
    return text.size() <= ShownLength ? text : text.left(ShownLength) + QStringLiteral("...");
}

QString described(const std::optional<AppInfo> &app)
{
    if (!app || isNoApp(*app))
        return QStringLiteral("no application");
    return QStringLiteral("AppInfo(%1, %2, %3)")
            .arg(shortened(app->name), shortened(app->desktop_file), shortened(app->window_path));
}

} // namespace

char *toString(const AppInfo &app)
{
    return QTest::toString(described(app));
}

class BusFuzzTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void hostileAnswers_data();
    void hostileAnswers();
    void randomAnswers();

private:
    void playRound(Fuzzer &fuzzer, FakeBamfProcess &fake, int number, int changes);
    void checkOutcome(const Round &round, const std::vector<SwitchRecorder::Switch> &switches, size_t first,
                      const QStringList &lines);

    std::unique_ptr<PrivateBus> _bus;
};

void BusFuzzTest::initTestCase()
{
    _bus = std::make_unique<PrivateBus>();
    QVERIFY(_bus->isRunning());
}

void BusFuzzTest::hostileAnswers_data()
{
    QTest::addColumn<FakeScenario>("scenario");
    QTest::addColumn<QString>("signalPath"); // empty: no signal, only the start
    QTest::addColumn<QStringList>("lines"); // from the start on
    QTest::addColumn<AppInfo>("app"); // the last switch's

    const QString window = QStringLiteral("/org/ayatana/bamf/window/1");
    const QString app = QStringLiteral("/org/ayatana/bamf/application/1");
    const auto daemon = [&](const QJsonObject &activeWindow, const QJsonObject &application, const QJsonObject &name) {
        return FakeScenario()
                .answer(bamf::MatcherPath, bamf::MatcherInterface, QStringLiteral("ActiveWindow"), activeWindow)
                .answer(window, ViewInterface, QStringLiteral("Application"), application)
                .answer(app, ViewInterface, QStringLiteral("Name"), name)
                .answer(app, ApplicationInterface, QStringLiteral("DesktopFile"), string(QString()));
    };
    const QStringList &connected = ConnectedLines;
    const QString windowLine = QStringLiteral("窗口路径: ") + window;

    // Each row starts on a connection of its own, so nothing of one row's
    // daemon is left for the next.
    QTest::newRow("invalid application path")
            << daemon(string(window), string(QStringLiteral("/with-dash")), string(QStringLiteral("Editor")))
            << QString()
            << QStringList { windowLine, QStringLiteral("通过Application方法获取应用路径: /with-dash"),
                             QStringLiteral("没有活动应用") }
                    + connected
            << AppInfo();
    QTest::newRow("invalid active window path")
            << daemon(string(QStringLiteral("relative/path")), string(app), string(QStringLiteral("Editor")))
            << QString() << QStringList { QStringLiteral("没有活动应用") } + connected << AppInfo();
    QTest::newRow("invalid path in the signal, nothing active before")
            << daemon(error(), string(app), string(QStringLiteral("Editor"))) << QStringLiteral("/trailing/")
            << connected
                    + QStringList { QStringLiteral("窗口变化: /org/ayatana/bamf/window/0 -> /trailing/"),
                                    QStringLiteral("没有活动应用") }
            << AppInfo();
    QTest::newRow("line breaks in a name")
            << daemon(string(window), string(app), string(QStringLiteral("Editor\n\r\nSecond line"))) << QString()
            << QStringList { windowLine, QStringLiteral("通过Application方法获取应用路径: ") + app,
                             QStringLiteral("开始应用会话: Editor\\n\\r\\nSecond line") }
                    + connected
            << AppInfo { QStringLiteral("Editor\n\r\nSecond line"), QString(), window };
    QTest::newRow("terminal escapes, separators and tabs in a name")
            << daemon(string(window), string(app), string(QStringLiteral("\x1b[2J\u0085\u2028\u2029\x7f\tEditor")))
            << QString()
            << QStringList { windowLine, QStringLiteral("通过Application方法获取应用路径: ") + app,
                             QStringLiteral("开始应用会话: \\u001b[2J\\u0085\\u2028\\u2029\\u007f\tEditor") }
                    + connected
            << AppInfo { QStringLiteral("\x1b[2J\u0085\u2028\u2029\x7f\tEditor"), QString(), window };
    QTest::newRow("bidirectional overrides and isolates in a name")
            << daemon(string(window), string(app), string(QStringLiteral("Editor\u202e\u2066txt.exe\u2069\u202c")))
            << QString()
            << QStringList { windowLine, QStringLiteral("通过Application方法获取应用路径: ") + app,
                             QStringLiteral("开始应用会话: Editor\\u202e\\u2066txt.exe\\u2069\\u202c") }
                    + connected
            << AppInfo { QStringLiteral("Editor\u202e\u2066txt.exe\u2069\u202c"), QString(), window };
    QTest::newRow("line break in the signal's path")
            << daemon(error(), string(app), string(QStringLiteral("Editor"))) << QStringLiteral("/line\nbreak")
            << connected
                    + QStringList { QStringLiteral("窗口变化: /org/ayatana/bamf/window/0 -> /line\\nbreak"),
                                    QStringLiteral("没有活动应用") }
            << AppInfo();
}

void BusFuzzTest::hostileAnswers()
{
    QFETCH(FakeScenario, scenario);
    QFETCH(QString, signalPath);
    QFETCH(QStringList, lines);
    QFETCH(AppInfo, app);
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));

    FakeBamfProcess fake(*_bus);
    QVERIFY(fake.start());
    QVERIFY(fake.loadScenario(scenario));
    const QString connectionName = QStringLiteral("hostile-%1").arg(QString::fromUtf8(QTest::currentDataTag()));
    const auto disconnect = qScopeGuard([&] { QDBusConnection::disconnectFromBus(connectionName); });
    ManualClocks clocks;
    AppUsageTracker tracker(std::make_unique<BamfSource>(_bus->connect(connectionName), clocks.clocks()), nullptr,
                            clocks.clocks());
    SwitchRecorder recorder(tracker, clocks);
    StdoutCapture console;

    QVERIFY(startTracking(tracker));
    const size_t switchesAtStart = recorder.switches().size();
    if (!signalPath.isEmpty()) {
        QVERIFY(fake.emitActiveWindowChanged(QStringLiteral("/org/ayatana/bamf/window/0"), signalPath));
        QVERIFY(recorder.waitFor(switchesAtStart + 1, RoundTimeoutMs));
    }
    QCOMPARE(console.take(), lines);
    QVERIFY(!recorder.switches().empty());
    QCOMPARE(recorder.switches().back().app, app);
}

void BusFuzzTest::randomAnswers()
{
    const quint64 seed = fuzzSeed();
    const int changes = fuzzChanges();
    qInfo("fuzz seed %llu, %d changes; TAMSIVO_FUZZ_SEED=%llu replays this run", static_cast<unsigned long long>(seed),
          changes, static_cast<unsigned long long>(seed));
    // Whatever the daemon sends, Qt has no cause to warn.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));

    FakeBamfProcess fake(*_bus);
    QVERIFY(fake.start());
    Fuzzer fuzzer(seed);
    for (int number = 0, done = 0; done < changes; ++number, done += ChangesPerRound) {
        playRound(fuzzer, fake, number, std::min(ChangesPerRound, changes - done));
        if (QTest::currentTestFailed()) {
            qInfo("failed in round %d; TAMSIVO_FUZZ_SEED=%llu replays it", number,
                  static_cast<unsigned long long>(seed));
            return;
        }
    }
}

void BusFuzzTest::playRound(Fuzzer &fuzzer, FakeBamfProcess &fake, int number, int changes)
{
    const bool stalls = number % StallRoundEvery == StallRoundEvery - 1;
    const Round round = makeRound(fuzzer, number, changes, stalls);
    FakeScenario scenario = round.daemon.scenario();
    scenario.answer(bamf::MatcherPath, bamf::MatcherInterface, QStringLiteral("ActiveWindow"),
                    round.activeWindow.description);
    QVERIFY(fake.loadScenario(scenario));

    // A connection per round, closed after the tracker has gone.
    const QString connectionName = QStringLiteral("fuzz-round-%1").arg(number);
    const auto disconnect = qScopeGuard([&] { QDBusConnection::disconnectFromBus(connectionName); });
    QDBusConnection connection = _bus->connect(connectionName);
    ManualClocks clocks;
    AppUsageTracker tracker(std::make_unique<BamfSource>(connection, clocks.clocks()), nullptr, clocks.clocks());
    SwitchRecorder recorder(tracker, clocks);
    StdoutCapture console;

    QVERIFY(startTracking(tracker));
    QStringList startLines = console.take();
    QVERIFY2(startLines.size() >= ConnectedLines.size(), qPrintable(startLines.join(u'\n')));
    QCOMPARE(startLines.mid(startLines.size() - ConnectedLines.size()), ConnectedLines);
    QList<ExpectedLine> expectedAtStart;
    std::optional<AppInfo> initial;
    switch (round.activeWindow.reading) {
    case Reply::ErrorReply:
        break;
    case Reply::WrongType:
        expectedAtStart << ExpectedLine::startingWith(QStringLiteral("获取初始活动窗口失败: "));
        break;
    case Reply::NoArguments:
    case Reply::Value: {
        const Resolution resolution = resolve(round.daemon, round.activeWindow.text);
        expectedAtStart << resolution.lines << sessionLine(resolution.app);
        initial = resolution.app;
        break;
    }
    }
    QString startMismatch;
    QVERIFY2(linesMatch(startLines.mid(0, startLines.size() - ConnectedLines.size()), expectedAtStart, &startMismatch),
             qPrintable(QStringLiteral("at start: ") + startMismatch));
    const bool switched =
            round.activeWindow.reading == Reply::NoArguments || round.activeWindow.reading == Reply::Value;
    QCOMPARE(recorder.switches().size(), size_t(switched ? 1 : 0));
    if (switched)
        QCOMPARE(described(recorder.switches().front().app), described(initial));
    const size_t first = recorder.switches().size();
    QVERIFY(first <= 1);

    // One at a time: a session lasts from one announcement to the next, and
    // the recorder moves the clocks between them.
    const QList<QJsonArray> signalArguments = round.signalArguments();
    for (qsizetype k = 0; k < signalArguments.size(); ++k) {
        QVERIFY(fake.emitSignals(bamf::MatcherPath, bamf::MatcherInterface, bamf::ActiveWindowChanged,
                                 { signalArguments.at(k) }));
        QVERIFY2(recorder.waitFor(first + size_t(k) + 1, RoundTimeoutMs),
                 qPrintable(QStringLiteral("%1 switches for %2 changes")
                                    .arg(recorder.switches().size() - first)
                                    .arg(k + 1)));
    }
    // After a stall the daemon's answer in the background is one change more.
    const size_t switches = size_t(changes) + (round.stalledChange > 0 ? 1 : 0);
    QVERIFY2(recorder.waitFor(first + switches, RoundTimeoutMs),
             qPrintable(QStringLiteral("%1 switches for %2 changes, %3 expected")
                                .arg(recorder.switches().size() - first)
                                .arg(changes)
                                .arg(switches)));
    // A second switch for any of them would be waiting by now.
    QCoreApplication::processEvents();
    QCOMPARE(recorder.switches().size(), first + switches);

    checkOutcome(round, recorder.switches(), first, console.take());
    if (QTest::currentTestFailed())
        return;

    const AppInfo &last = recorder.switches().back().app;
    const std::optional<CurrentAppInfo> current = tracker.get_current_app();
    QCOMPARE(current.has_value(), !isNoApp(last));
    if (current)
        QCOMPARE(current->name, last.name);

    // The export holds exactly the sessions the switches made.
    tracker.stop_tracking();
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString exportPath = directory.filePath(QStringLiteral("round.json"));
    QVERIFY(tracker.export_data(exportPath).ok());
    console.take();
    QFile exported(exportPath);
    QVERIFY(exported.open(QIODevice::ReadOnly));
    const QString mismatch = exportMismatch(exported.readAll(), ledgerOf(recorder.switches()));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

// One switch per change, to what the answers amount to, and one whole console
// line per event.
void BusFuzzTest::checkOutcome(const Round &round, const std::vector<SwitchRecorder::Switch> &switches, size_t first,
                               const QStringList &lines)
{
    qsizetype line = 0;
    std::optional<AppInfo> previous;
    if (first > 0 && !isNoApp(switches.front().app))
        previous = switches.front().app;
    // The switch at index, to what the resolution says, with its lines.
    const auto checkSwitch = [&](size_t index, const Resolution &expectedSwitch, const QString &where) {
        const AppInfo &actual = switches[first + index].app;
        const std::optional<AppInfo> app = isNoApp(actual) ? std::nullopt : std::optional<AppInfo>(actual);
        QVERIFY2(app == expectedSwitch.app,
                 qPrintable(where
                            + QStringLiteral(": %1, expected %2").arg(described(app), described(expectedSwitch.app))));
        QList<ExpectedLine> expected = expectedSwitch.lines;
        if (previous)
            expected << ExpectedLine::startingWith(
                    QStringLiteral("结束应用会话: %1, 时长: ").arg(shown(previous->name)));
        expected << sessionLine(app);
        QString mismatch;
        QVERIFY2(linesMatch(lines.mid(line, expected.size()), expected, &mismatch),
                 qPrintable(where + QStringLiteral(": ") + mismatch));
        line += expected.size();
        previous = app;
    };
    for (size_t k = 0; k < round.changes.size(); ++k) {
        const Change &change = round.changes[k];
        const QString where = QStringLiteral("change %1 to '%2' (%3)")
                                      .arg(k + 1)
                                      .arg(shortened(change.newPath.text), round.answersFor(int(k) + 1));

        const QString changeLine =
                QStringLiteral("窗口变化: %1 -> %2").arg(shown(change.oldPath.text), shown(change.newPath.text));
        // Two huge paths make a line larger than the whole console queue,
        // which is dropped as any line that finds no room.
        if (std::size_t(changeLine.toUtf8().size()) + 1 <= console::QueueCapacityBytes) {
            QVERIFY2(line < lines.size() && lines.at(line) == changeLine,
                     qPrintable(where + QStringLiteral(": '%1'").arg(shortened(lines.value(line)))));
            ++line;
        }
        checkSwitch(k, change.expected, where);
        if (QTest::currentTestFailed())
            return;
    }
    if (round.stalledChange > 0)
        checkSwitch(round.changes.size(), round.afterStall,
                    QStringLiteral("after the stall at change %1 (%2)")
                            .arg(round.stalledChange)
                            .arg(round.answersFor(1)));
    QVERIFY2(line == lines.size(), qPrintable(QStringLiteral("stray line '%1'").arg(shortened(lines.value(line)))));
}

QTEST_GUILESS_MAIN(BusFuzzTest)
#include "tst_bus_fuzz.moc"
