// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "console.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The writer hands output on in pieces of this size, so the room they took in
// the queue comes free as the reader takes them.
constexpr std::size_t WriteChunkBytes = 64 * 1024;
// A buffer that grew beyond this in a burst is given back once written.
constexpr std::size_t KeptBufferBytes = 64 * 1024;
// Standard output opened again, as a description of the program's own.
constexpr const char *StdoutPath = "/proc/self/fd/1";

// What text from the bus could smuggle into a line: line breaks, the control
// characters (C0, DEL, C1) that make up terminal escape sequences, and the
// bidirectional embeddings, overrides and isolates that would make the rest
// of the line read in another order than it was written. Tabs do no harm.
bool needsEscape(QChar c)
{
    const char16_t u = c.unicode();
    return (u < u' ' && u != u'\t') || (u >= u'\x7f' && u <= u'\x9f') || u == u'\u2028' || u == u'\u2029'
            || (u >= u'\u202a' && u <= u'\u202e') || (u >= u'\u2066' && u <= u'\u2069');
}

QString escaped(const QString &line)
{
    QString result;
    result.reserve(line.size());
    for (const QChar c : line) {
        if (!needsEscape(c))
            result += c;
        else if (c == u'\n')
            result += QLatin1String("\\n");
        else if (c == u'\r')
            result += QLatin1String("\\r");
        else
            result += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return result;
}

bool wouldWait(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// Writes a first part of the given bytes to standard output, waiting as long
// as the reader needs; how many were written, or 0 when the output refuses
// them (a reader that went away, a full disk, a closed descriptor).
std::size_t writeSome(const char *data, std::size_t size)
{
    for (;;) {
        const ssize_t written = ::write(STDOUT_FILENO, data, size);
        if (written > 0)
            return static_cast<std::size_t>(written);
        if (written < 0 && errno == EINTR)
            continue;
        // Another program that shares the descriptor may have made it
        // non-blocking: wait until the reader has taken some.
        if (written < 0 && wouldWait(errno)) {
            pollfd output = { STDOUT_FILENO, POLLOUT, 0 };
            ::poll(&output, 1, -1);
            continue;
        }
        return 0;
    }
}

// Two signals a write can raise in the writing thread: SIGPIPE from a pipe
// whose reader went away, which would end the program, and SIGTTOU from a
// terminal that lets only the foreground write (stty tostop), which would stop
// it while run in the background. Both are held back for the one call, as the
// writer thread holds back every signal: the pipe's write then fails with
// EPIPE and its SIGPIPE is taken again, and the terminal takes the line. The
// program keeps its dispositions for everything else, and so do the programs
// it starts.
ssize_t writeWithoutSignals(int fd, const char *data, std::size_t size)
{
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGPIPE);
    sigaddset(&held, SIGTTOU);
    sigset_t saved;
    pthread_sigmask(SIG_BLOCK, &held, &saved);
    const ssize_t written = ::write(fd, data, size);
    const int error = errno;
    // A SIGPIPE held back by the caller before is the caller's to take.
    if (written < 0 && error == EPIPE && !sigismember(&saved, SIGPIPE)) {
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        const timespec none = {};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    errno = error;
    return written;
}

// Standard output as the calling thread writes it: one write that never
// waits for the reader. O_NONBLOCK on standard output itself would reach the
// launching terminal and every program sharing the descriptor, and poll()
// before a write is no promise: a terminal reports itself ready with less
// room than a long line needs (a name from the bus can make one of any
// length), and the write of that line then waits for the reader. So each
// kind of output gets the way that cannot wait: a socket send() with
// MSG_DONTWAIT; a pipe or a terminal a description of its own, opened again
// through /proc with O_NONBLOCK, which changes nobody else's; a file or a disk
// a plain write, since neither waits for a reader. Where none of them serves,
// every line goes to the writer.
class DirectOutput
{
public:
    DirectOutput() = default;
    ~DirectOutput() { _closeOwn(); }
    DirectOutput(const DirectOutput &) = delete;
    DirectOutput &operator=(const DirectOutput &) = delete;

    // How many of the bytes went out (0 when the output would make them
    // wait), or nothing when the output refuses them.
    std::optional<std::size_t> write(const char *data, std::size_t size)
    {
        if (!_follow())
            return std::nullopt;
        for (;;) {
            ssize_t written = 0;
            switch (_kind) {
            case Kind::Socket:
                written = ::send(STDOUT_FILENO, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
                break;
            case Kind::File:
                written = ::write(STDOUT_FILENO, data, size);
                break;
            case Kind::Reopened:
                if (_own < 0 && !_reopen()) {
                    if (_kind == Kind::Reopened)
                        return std::nullopt;
                    return 0;
                }
                written = writeWithoutSignals(_own, data, size);
                break;
            case Kind::WriterOnly:
                return 0;
            }
            if (written >= 0)
                return static_cast<std::size_t>(written);
            if (errno == EINTR)
                continue;
            if (wouldWait(errno))
                return 0;
            return std::nullopt;
        }
    }

private:
    enum class Kind { Socket, File, Reopened, WriterOnly };

    // Standard output may be another file than at the last line (tests and
    // some launchers put a new one in its place): false when it is closed.
    bool _follow()
    {
        struct stat now = {};
        if (::fstat(STDOUT_FILENO, &now) != 0) {
            _closeOwn();
            _known = false;
            return false;
        }
        if (_known && now.st_dev == _device && now.st_ino == _inode && now.st_rdev == _rdev)
            return true;
        _closeOwn();
        _known = true;
        _device = now.st_dev;
        _inode = now.st_ino;
        _rdev = now.st_rdev;
        if (S_ISSOCK(now.st_mode))
            _kind = Kind::Socket;
        else if (S_ISREG(now.st_mode) || S_ISBLK(now.st_mode))
            _kind = Kind::File;
        else if (S_ISFIFO(now.st_mode) || S_ISCHR(now.st_mode))
            _kind = Kind::Reopened;
        else
            _kind = Kind::WriterOnly;
        return true;
    }

    // False when there is no description of our own now: a pipe without a
    // reader (ENXIO) refuses this line and is tried again with the next;
    // anything else (no /proc) leaves the output to the writer.
    bool _reopen()
    {
        _own = ::open(StdoutPath, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (_own >= 0)
            return true;
        if (errno != ENXIO)
            _kind = Kind::WriterOnly;
        return false;
    }

    void _closeOwn()
    {
        if (_own >= 0)
            ::close(_own);
        _own = -1;
    }

    bool _known = false;
    dev_t _device = 0;
    ino_t _inode = 0;
    dev_t _rdev = 0;
    Kind _kind = Kind::WriterOnly;
    int _own = -1;
};

// Console output: written at once where the reader takes it, else queued for
// a thread that waits on the reader. That writer, started the first time it
// is needed, is the only thread of the program's own: everything else runs on
// the GUI thread, which never waits on the reader.
class Output
{
public:
    static Output &instance()
    {
        // Never destroyed: at exit the writer may still be blocked on a reader
        // that does not read, and must find its state intact to the very end.
        static Output *const output = new Output;
        return *output;
    }

    void write(const QByteArray &bytes)
    {
        const auto size = static_cast<std::size_t>(bytes.size());
        // A line the queue could never hold is dropped however it would go,
        // so what is dropped does not depend on how fast the reader is.
        if (size > console::QueueCapacityBytes)
            return;
        std::size_t offset = 0;
        bool wasEmpty = false;
        {
            const std::lock_guard<std::mutex> lock(_mutex);
            if (!_writerOwnsOutput) {
                // Nothing waits before this line, so it may go out at once.
                const std::optional<std::size_t> written = _direct.write(bytes.constData(), size);
                if (!written || *written == size)
                    return;
                // The rest waits for the reader, and every line after it
                // follows through the writer until it has caught up.
                offset = *written;
                _writerOwnsOutput = true;
                _startWriter();
            } else if (_waitingBytes + size > console::QueueCapacityBytes) {
                return;
            }
            wasEmpty = _queued.empty();
            _queued.append(bytes.constData() + offset, size - offset);
            _waitingBytes += size - offset;
        }
        // The writer sleeps only on an empty queue.
        if (wasEmpty)
            _linesQueued.notify_one();
    }

    bool waitUntilWritten(QDeadlineTimer deadline)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        return _allWritten.wait_until(lock, deadline.deadline<std::chrono::steady_clock>(),
                                      [this] { return _waitingBytes == 0; });
    }

private:
    Output() = default;

    // Called with the mutex held.
    void _startWriter()
    {
        if (_writerStarted)
            return;
        std::thread(&Output::_run, this).detach();
        _writerStarted = true;
    }

    void _run()
    {
        // With SIGPIPE blocked in this thread alone, a reader that went away
        // makes write() fail with EPIPE instead of ending the process, and the
        // process keeps its dispositions (Ctrl+C still ends it at once). All
        // other signals stay with the GUI thread too.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        pthread_setname_np(pthread_self(), "console");

        std::string batch;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(_mutex);
                _linesQueued.wait(lock, [this] { return !_queued.empty(); });
                batch.swap(_queued);
            }
            for (std::size_t offset = 0; offset < batch.size();) {
                const std::size_t written =
                        writeSome(batch.data() + offset, std::min(batch.size() - offset, WriteChunkBytes));
                // What the output refuses now it would refuse the rest of the
                // batch too: those lines are dropped.
                const std::size_t done = written > 0 ? written : batch.size() - offset;
                offset += done;
                const std::lock_guard<std::mutex> lock(_mutex);
                _waitingBytes -= done;
                // Everything handed over has gone: the next line may go out
                // at once again.
                if (_waitingBytes == 0) {
                    _writerOwnsOutput = false;
                    _allWritten.notify_all();
                }
            }
            if (batch.capacity() > KeptBufferBytes)
                batch = std::string();
            else
                batch.clear();
        }
    }

    std::mutex _mutex;
    std::condition_variable _linesQueued;
    std::condition_variable _allWritten;
    DirectOutput _direct;
    // Lines not yet taken by the writer.
    std::string _queued;
    // Those and the part of the writer's batch not yet written.
    std::size_t _waitingBytes = 0;
    // From a write that would have waited until the writer has caught up,
    // lines go through the writer, so none overtakes another.
    bool _writerOwnsOutput = false;
    bool _writerStarted = false;
};

} // namespace

namespace console {

void writeLine(const QString &line)
{
    const bool isOneLine = std::none_of(line.cbegin(), line.cend(), needsEscape);
    QByteArray bytes = isOneLine ? line.toUtf8() : escaped(line).toUtf8();
    bytes.append('\n');
    Output::instance().write(bytes);
}

bool waitUntilWritten(QDeadlineTimer deadline)
{
    return Output::instance().waitUntilWritten(deadline);
}

} // namespace console
