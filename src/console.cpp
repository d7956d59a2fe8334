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
#include <string>
#include <thread>

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// The writer hands output on in pieces of this size, so the room they took in
// the queue comes free as the reader takes them.
constexpr std::size_t WriteChunkBytes = 64 * 1024;
// A buffer that grew beyond this in a burst is given back once written.
constexpr std::size_t KeptBufferBytes = 64 * 1024;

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
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd output = { STDOUT_FILENO, POLLOUT, 0 };
            ::poll(&output, 1, -1);
            continue;
        }
        return 0;
    }
}

// The queue of console output and the thread that writes it. This writer is
// the only thread of the program's own: everything else runs on the GUI
// thread, which only ever appends to the queue and never waits on the reader.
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

    void enqueue(const QByteArray &bytes)
    {
        const auto size = static_cast<std::size_t>(bytes.size());
        bool wasEmpty = false;
        {
            const std::lock_guard<std::mutex> lock(_mutex);
            if (_waitingBytes + size > console::QueueCapacityBytes)
                return;
            wasEmpty = _queued.empty();
            _queued.append(bytes.constData(), size);
            _waitingBytes += size;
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
    Output() { std::thread(&Output::_run, this).detach(); }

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
                if (_waitingBytes == 0)
                    _allWritten.notify_all();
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
    // Lines not yet taken by the writer.
    std::string _queued;
    // Those and the part of the writer's batch not yet written.
    std::size_t _waitingBytes = 0;
};

} // namespace

namespace console {

void writeLine(const QString &line)
{
    const bool isOneLine = std::none_of(line.cbegin(), line.cend(), needsEscape);
    QByteArray bytes = isOneLine ? line.toUtf8() : escaped(line).toUtf8();
    bytes.append('\n');
    Output::instance().enqueue(bytes);
}

bool waitUntilWritten(QDeadlineTimer deadline)
{
    return Output::instance().waitUntilWritten(deadline);
}

} // namespace console
