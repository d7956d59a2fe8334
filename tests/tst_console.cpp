// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The console against the reader of standard output: one that reads slowly
// gets every line, whole and in order, also where another program made the
// output non-blocking; when it has gone away, the lines are dropped and the
// rest of the program, an export included, goes on. The built program is run
// against closed, stalled and slow readers in tst_program.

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
#include <unistd.h>

namespace {

// More than the pipe and the console's queue together could keep.
constexpr int ManyLines = 200000;
// Fewer lines than the console's queue holds, far more than the pipe does.
constexpr int QueuedLines = 100000;
// The slow reader's piece, and its pause after each.
constexpr qsizetype ReadPieceBytes = 4096;
constexpr int ReadPauseMs = 1;
constexpr int WrittenTimeoutMs = 10000;

// Standard output is a pipe for as long as this lives, and SIGPIPE has its
// default action, which ends the process: the disposition a program started
// from a desktop or a shell usually has. What QtTest reports inside would go
// into the pipe, so checks come after.
class StdoutPipe
{
public:
    enum Mode { Blocking, NonBlocking };

    explicit StdoutPipe(Mode mode = Blocking)
    {
        struct sigaction defaultAction = {};
        defaultAction.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &defaultAction, &_savedAction);
        console::waitUntilWritten(QDeadlineTimer(WrittenTimeoutMs));
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            qFatal("cannot create a pipe");
        _reader = ends[0];
        ::fcntl(_reader, F_SETFL, O_NONBLOCK);
        // As another program sharing the description might leave it.
        if (mode == NonBlocking)
            ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
        _savedStdout = ::dup(STDOUT_FILENO);
        ::dup2(ends[1], STDOUT_FILENO);
        ::close(ends[1]);
    }
    ~StdoutPipe()
    {
        console::waitUntilWritten(QDeadlineTimer(WrittenTimeoutMs));
        ::dup2(_savedStdout, STDOUT_FILENO);
        ::close(_savedStdout);
        closeReader();
        ::sigaction(SIGPIPE, &_savedAction, nullptr);
    }
    StdoutPipe(const StdoutPipe &) = delete;
    StdoutPipe &operator=(const StdoutPipe &) = delete;

    // Up to maxBytes of what the pipe holds now.
    QByteArray read(qsizetype maxBytes)
    {
        QByteArray bytes(maxBytes, Qt::Uninitialized);
        const ssize_t got = ::read(_reader, bytes.data(), size_t(maxBytes));
        bytes.resize(std::max<qsizetype>(got, 0));
        return bytes;
    }
    void closeReader()
    {
        if (_reader >= 0)
            ::close(_reader);
        _reader = -1;
    }

private:
    struct sigaction _savedAction = {};
    int _savedStdout = -1;
    int _reader = -1;
};

QString numberedLine(int i)
{
    return QStringLiteral("第 %1 行").arg(i);
}

} // namespace

Q_DECLARE_METATYPE(StdoutPipe::Mode)

class ConsoleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void slowReaderLosesNothing_data();
    void slowReaderLosesNothing();
    void exportAfterTheReaderWentAway();
};

void ConsoleTest::slowReaderLosesNothing_data()
{
    QTest::addColumn<StdoutPipe::Mode>("mode");

    QTest::newRow("blocking output") << StdoutPipe::Blocking;
    QTest::newRow("output made non-blocking by another program") << StdoutPipe::NonBlocking;
}

void ConsoleTest::slowReaderLosesNothing()
{
    QFETCH(StdoutPipe::Mode, mode);

    QByteArray received;
    bool allWritten = false;
    {
        StdoutPipe output(mode);
        for (int i = 0; i < QueuedLines; ++i)
            console::writeLine(numberedLine(i));
        const QByteArray last = numberedLine(QueuedLines - 1).toUtf8() + '\n';
        const QDeadlineTimer deadline(WrittenTimeoutMs);
        while (!received.endsWith(last) && !deadline.hasExpired()) {
            received += output.read(ReadPieceBytes);
            QTest::qSleep(ReadPauseMs);
        }
        allWritten = console::waitUntilWritten(QDeadlineTimer(0));
    }

    QVERIFY(allWritten);
    QStringList expected;
    for (int i = 0; i < QueuedLines; ++i)
        expected << numberedLine(i);
    expected << QString();
    const QStringList lines = QString::fromUtf8(received).split(QLatin1Char('\n'));
    QCOMPARE(lines, expected);
}

void ConsoleTest::exportAfterTheReaderWentAway()
{
    QTemporaryDir workDirectory;
    QVERIFY(workDirectory.isValid());
    const WorkingDirectory inWorkDirectory(workDirectory.path());
    QVERIFY(inWorkDirectory.entered());

    ManualClocks clocks;
    ScriptedTracker t(clocks);
    ExportResult result;
    bool nothingWaits = false;
    {
        // A closed pipe ends the test process itself if the console lets it.
        StdoutPipe output;
        output.closeReader();
        t.show(app(QStringLiteral("Terminal")));
        clocks.advance(2.5);
        for (int i = 0; i < ManyLines; ++i)
            console::writeLine(numberedLine(i));
        t.show(std::nullopt);
        result = t.tracker.export_data(QStringLiteral("after.json"));
        nothingWaits = console::waitUntilWritten(QDeadlineTimer(WrittenTimeoutMs));
    }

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
