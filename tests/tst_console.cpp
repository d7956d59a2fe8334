// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The console against the reader of standard output: a pipe, a socket or a
// terminal. A reader that keeps up finds each line there as soon as writeLine
// returns; one that falls behind still gets every line, whole and in order,
// also where another program made the output non-blocking, and once it has
// caught up the lines go out at once again. A reader that stops reading costs
// at most the queue and loses the lines beyond it, whole; when it has gone
// away, the lines are dropped and the rest of the program, an export
// included, goes on. The built program is run against closed, stalled and
// slow readers in tst_program.

#include "console.h"
#include "scripted_tracker.h"
#include "working_directory.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

// More than the pipe and the console's queue together could keep.
constexpr int ManyLines = 400000;
// Fewer lines than the console's queue holds, far more than a pipe or a
// socket's buffer does.
constexpr int QueuedLines = 100000;
// Lines written while the reader keeps up, before and after it falls behind.
constexpr int PromptLines = 200;
// Lines longer than a terminal's room when it says it has some, few enough
// to fit the console's queue.
constexpr int LongLinePadding = 5000;
constexpr int LongLineBurst = 300;
// The slow reader's piece, and its pause after each.
constexpr qsizetype ReadPieceBytes = 4096;
constexpr int ReadPauseMs = 1;
constexpr int WrittenTimeoutMs = 10000;

// Standard output is a pipe or a socket for as long as this lives, and
// SIGPIPE has its default action, which ends the process: the disposition a
// program started from a desktop or a shell usually has. What QtTest reports
// inside would go into it, so checks come after.
class StdoutReader
{
public:
    enum Kind { Pipe, NonBlockingPipe, Socket, Terminal };

    explicit StdoutReader(Kind kind)
    {
        struct sigaction defaultAction = {};
        defaultAction.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &defaultAction, &_savedAction);
        console::waitUntilWritten(QDeadlineTimer(WrittenTimeoutMs));
        int ends[2];
        if (!makeEnds(kind, ends))
            qFatal("cannot create the reader's end");
        _reader = ends[0];
        ::fcntl(_reader, F_SETFL, O_NONBLOCK);
        // As another program sharing the description might leave it.
        if (kind == NonBlockingPipe)
            ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
        _savedStdout = ::dup(STDOUT_FILENO);
        ::dup2(ends[1], STDOUT_FILENO);
        ::close(ends[1]);
    }
    ~StdoutReader()
    {
        console::waitUntilWritten(QDeadlineTimer(WrittenTimeoutMs));
        ::dup2(_savedStdout, STDOUT_FILENO);
        ::close(_savedStdout);
        closeReader();
        ::sigaction(SIGPIPE, &_savedAction, nullptr);
    }
    StdoutReader(const StdoutReader &) = delete;
    StdoutReader &operator=(const StdoutReader &) = delete;

    // Up to maxBytes of what the reader's end holds now.
    QByteArray read(qsizetype maxBytes = ReadPieceBytes)
    {
        QByteArray bytes(maxBytes, Qt::Uninitialized);
        const ssize_t got = ::read(_reader, bytes.data(), size_t(maxBytes));
        bytes.resize(std::max<qsizetype>(got, 0));
        return bytes;
    }
    // Reads slowly until received ends with last, or the time is up.
    void readUntil(QByteArray &received, const QByteArray &last)
    {
        const QDeadlineTimer deadline(WrittenTimeoutMs);
        while (!received.endsWith(last) && !deadline.hasExpired()) {
            received += read();
            QTest::qSleep(ReadPauseMs);
        }
    }
    void closeReader()
    {
        if (_reader >= 0)
            ::close(_reader);
        _reader = -1;
    }

private:
    // The reader's end and the end that becomes standard output.
    static bool makeEnds(Kind kind, int ends[2])
    {
        if (kind == Socket)
            return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0;
        if (kind != Terminal)
            return ::pipe2(ends, O_CLOEXEC) == 0;
        ends[0] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (ends[0] < 0 || ::grantpt(ends[0]) != 0 || ::unlockpt(ends[0]) != 0)
            return false;
        ends[1] = ::open(::ptsname(ends[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
        // Raw, so that the terminal hands on the bytes as written, "\n" not "\r\n".
        termios settings = {};
        if (ends[1] < 0 || ::tcgetattr(ends[1], &settings) != 0)
            return false;
        ::cfmakeraw(&settings);
        return ::tcsetattr(ends[1], TCSANOW, &settings) == 0;
    }

    struct sigaction _savedAction = {};
    int _savedStdout = -1;
    int _reader = -1;
};

// Line i, made longer by padding characters.
QString numberedLine(int i, int padding = 0)
{
    return QStringLiteral("第 %1 行").arg(i) + QString(padding, QLatin1Char('.'));
}

QByteArray lineBytes(int i, int padding = 0)
{
    return numberedLine(i, padding).toUtf8() + '\n';
}

// Writes the lines first..last - 1 while the reader keeps up; true when each
// was there to read as soon as writeLine returned, not later from a thread.
bool writtenAtOnce(StdoutReader &output, int first, int last, QByteArray &received, int padding = 0)
{
    bool atOnce = true;
    for (int i = first; i < last; ++i) {
        console::writeLine(numberedLine(i, padding));
        const QByteArray wanted = lineBytes(i, padding);
        const QByteArray got = output.read(wanted.size());
        atOnce = atOnce && got == wanted;
        received += got;
    }
    return atOnce;
}

QStringList numberedLines(int count, int padding = 0)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << numberedLine(i, padding);
    return lines;
}

} // namespace

Q_DECLARE_METATYPE(StdoutReader::Kind)

class ConsoleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void linesInOrderWhenTheReaderFallsBehind_data();
    void linesInOrderWhenTheReaderFallsBehind();
    void stalledReaderCostsAtMostTheQueue_data();
    void stalledReaderCostsAtMostTheQueue();
    void exportAfterTheReaderWentAway_data();
    void exportAfterTheReaderWentAway();
};

void ConsoleTest::linesInOrderWhenTheReaderFallsBehind_data()
{
    QTest::addColumn<StdoutReader::Kind>("kind");
    QTest::addColumn<int>("padding");
    QTest::addColumn<int>("burst");
    // Whether the output takes a whole line in one write while its reader
    // keeps up; a terminal takes 4 KiB at most.
    QTest::addColumn<bool>("takesLineAtOnce");

    QTest::newRow("pipe") << StdoutReader::Pipe << 0 << QueuedLines << true;
    QTest::newRow("pipe made non-blocking by another program")
            << StdoutReader::NonBlockingPipe << 0 << QueuedLines << true;
    QTest::newRow("socket") << StdoutReader::Socket << 0 << QueuedLines << true;
    QTest::newRow("terminal") << StdoutReader::Terminal << 0 << QueuedLines << true;
    // A terminal says it can be written to while it has less room than such
    // a line: a write that trusted it would wait for the reader.
    QTest::newRow("terminal, lines longer than it takes at once")
            << StdoutReader::Terminal << LongLinePadding << LongLineBurst << false;
}

void ConsoleTest::linesInOrderWhenTheReaderFallsBehind()
{
    QFETCH(StdoutReader::Kind, kind);
    QFETCH(int, padding);
    QFETCH(int, burst);
    QFETCH(bool, takesLineAtOnce);

    QByteArray received;
    bool atOnceBefore = false;
    bool atOnceAfter = false;
    bool allWritten = false;
    const int total = PromptLines + burst + PromptLines;
    {
        StdoutReader output(kind);
        atOnceBefore = writtenAtOnce(output, 0, PromptLines, received, padding);
        output.readUntil(received, lineBytes(PromptLines - 1, padding));
        // The reader falls behind: far more than its buffer holds.
        for (int i = PromptLines; i < PromptLines + burst; ++i)
            console::writeLine(numberedLine(i, padding));
        output.readUntil(received, lineBytes(PromptLines + burst - 1, padding));
        allWritten = console::waitUntilWritten(QDeadlineTimer(0));
        // Caught up, the reader is written to at once again.
        atOnceAfter = writtenAtOnce(output, PromptLines + burst, total, received, padding);
        output.readUntil(received, lineBytes(total - 1, padding));
    }

    QVERIFY(allWritten);
    if (takesLineAtOnce) {
        QVERIFY(atOnceBefore);
        QVERIFY2(atOnceAfter, "lines still went through the writer once the reader had caught up");
    }
    QStringList expected = numberedLines(total, padding);
    expected << QString();
    const QStringList lines = QString::fromUtf8(received).split(QLatin1Char('\n'));
    QCOMPARE(lines, expected);
}

void ConsoleTest::stalledReaderCostsAtMostTheQueue_data()
{
    QTest::addColumn<StdoutReader::Kind>("kind");

    QTest::newRow("pipe") << StdoutReader::Pipe;
    QTest::newRow("pipe made non-blocking by another program") << StdoutReader::NonBlockingPipe;
}

void ConsoleTest::stalledReaderCostsAtMostTheQueue()
{
    QFETCH(StdoutReader::Kind, kind);

    QByteArray received;
    qsizetype pipeBytes = 0;
    bool allWritten = false;
    bool atOnceAfter = false;
    {
        StdoutReader output(kind);
        pipeBytes = ::fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
        // Nobody reads while these are written; each call returns.
        for (int i = 0; i < ManyLines; ++i)
            console::writeLine(numberedLine(i));
        const QDeadlineTimer deadline(WrittenTimeoutMs);
        while (!(allWritten = console::waitUntilWritten(QDeadlineTimer(0))) && !deadline.hasExpired())
            received += output.read();
        received += output.read(pipeBytes);
        atOnceAfter = writtenAtOnce(output, ManyLines, ManyLines + PromptLines, received);
    }

    QVERIFY(allWritten);
    QVERIFY(atOnceAfter);
    QStringList lines = QString::fromUtf8(received).split(QLatin1Char('\n'));
    QCOMPARE(lines.takeLast(), QString());
    // What the pipe and the queue held, whole lines from the first on; the
    // rest was dropped whole, and the lines after the reader came back follow.
    QVERIFY(lines.size() > PromptLines);
    const qsizetype kept = lines.size() - PromptLines;
    QVERIFY2(kept < ManyLines, "no line was dropped: the stall did not fill the queue");
    const qsizetype keptBytes = numberedLines(int(kept)).join(QLatin1Char('\n')).toUtf8().size() + 1;
    QVERIFY2(keptBytes <= pipeBytes + qsizetype(console::QueueCapacityBytes),
             qPrintable(QStringLiteral("%1 bytes waited").arg(keptBytes)));
    QCOMPARE(lines.first(kept), numberedLines(int(kept)));
    for (int i = 0; i < PromptLines; ++i)
        QCOMPARE(lines.at(kept + i), numberedLine(ManyLines + i));
}

void ConsoleTest::exportAfterTheReaderWentAway_data()
{
    QTest::addColumn<StdoutReader::Kind>("kind");
    QTest::addColumn<bool>("linesBefore");

    QTest::newRow("pipe closed before the first line") << StdoutReader::Pipe << false;
    QTest::newRow("pipe closed after lines went out at once") << StdoutReader::Pipe << true;
    QTest::newRow("socket closed after lines went out at once") << StdoutReader::Socket << true;
}

void ConsoleTest::exportAfterTheReaderWentAway()
{
    QFETCH(StdoutReader::Kind, kind);
    QFETCH(bool, linesBefore);

    QTemporaryDir workDirectory;
    QVERIFY(workDirectory.isValid());
    const WorkingDirectory inWorkDirectory(workDirectory.path());
    QVERIFY(inWorkDirectory.entered());

    ManualClocks clocks;
    ScriptedTracker t(clocks);
    ExportResult result;
    bool readBefore = true;
    bool nothingWaits = false;
    {
        // A closed reader ends the test process itself if the console lets it.
        StdoutReader output(kind);
        if (linesBefore) {
            QByteArray received;
            readBefore = writtenAtOnce(output, 0, PromptLines, received);
        }
        output.closeReader();
        t.show(app(QStringLiteral("Terminal")));
        clocks.advance(2.5);
        for (int i = 0; i < ManyLines; ++i)
            console::writeLine(numberedLine(i));
        t.show(std::nullopt);
        result = t.tracker.export_data(QStringLiteral("after.json"));
        nothingWaits = console::waitUntilWritten(QDeadlineTimer(WrittenTimeoutMs));
    }

    QVERIFY(readBefore);
    // Nothing is left waiting for a reader that is gone.
    QVERIFY(nothingWaits);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QFile exported(workDirectory.filePath(QStringLiteral("after.json")));
    QVERIFY(exported.open(QIODevice::ReadOnly));
    const QJsonObject usage =
            QJsonDocument::fromJson(exported.readAll()).object().value(QLatin1String("usage_data")).toObject();
    QCOMPARE(usage.size(), qsizetype(1));
    const QJsonObject terminal = usage.begin()->toObject();
    QCOMPARE(terminal.value(QLatin1String("name")).toString(), QStringLiteral("Terminal"));
    QCOMPARE(terminal.value(QLatin1String("total_time")).toDouble(), 2.5);
    QCOMPARE(terminal.value(QLatin1String("sessions")).toArray().size(), qsizetype(1));
}

QTEST_GUILESS_MAIN(ConsoleTest)
#include "tst_console.moc"
