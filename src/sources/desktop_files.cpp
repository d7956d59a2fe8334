// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "desktop_files.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

// GLib's headers name a struct field "signals", which Qt's keyword macro would rewrite.
#pragma push_macro("signals")
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace {

// A desktop file id a window names is a file name: no longer than a file name may be.
constexpr qsizetype LongestId = 255;
// A Name longer than this is cut; no menu shows more.
constexpr qsizetype LongestName = 1024;
// How much of a process's command line is read: its first word, the
// program, fits in far less.
constexpr std::size_t CommandLineLimit = 4096;
// Installing packages changes desktop files in bursts, and reading the index
// takes milliseconds per hundred entries: it is read again once a burst has
// settled, as GIO advises, not on each change.
constexpr auto ReloadDelay = std::chrono::milliseconds(1000);

const QString DesktopSuffix = QStringLiteral(".desktop");

// Only ids that cannot leave the applications folder or hide a file there.
bool isSafeId(const QString &id)
{
    if (id.isEmpty() || id.size() > LongestId || id.front() == QLatin1Char('.'))
        return false;
    return std::all_of(id.cbegin(), id.cend(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('_')
                || c == QLatin1Char('-');
    });
}

// The last part of a program's path, without copying.
QByteArray baseName(const char *program, qsizetype length)
{
    const QByteArray whole = QByteArray::fromRawData(program, length);
    const qsizetype start = whole.lastIndexOf('/') + 1;
    return QByteArray::fromRawData(program + start, length - start);
}

QString boundedName(const char *name)
{
    QString text = QString::fromUtf8(name);
    if (text.size() > LongestName) {
        text.truncate(LongestName);
        if (text.back().isHighSurrogate())
            text.chop(1);
    }
    return text;
}

// The base name of the program process pid runs, the first word of its
// command line, read into buffer; nothing when it cannot be read. The path
// is made from the number alone.
std::optional<QByteArray> programOf(qint64 pid, std::array<char, CommandLineLimit> &buffer)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return std::nullopt;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%lld/cmdline", static_cast<long long>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::size_t filled = 0;
    const char *end = nullptr;
    while (!end && filled < buffer.size()) {
        const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        end = static_cast<const char *>(std::memchr(buffer.data() + filled, '\0', static_cast<std::size_t>(got)));
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    // A first word that does not end within the buffer is no program's.
    if (!end || end == buffer.data())
        return std::nullopt;
    return baseName(buffer.data(), end - buffer.data());
}

} // namespace

// What find() reads, built from GIO's list of installed applications each
// time that list changes.
struct DesktopFiles::Index
{
    Index();
    ~Index();
    Index(const Index &) = delete;
    Index &operator=(const Index &) = delete;

    void load();

    // By desktop file id, "ID.desktop".
    QHash<QString, DesktopFile> byId;
    // By StartupWMClass; the first entry in GIO's order (the user's own
    // folder before the system's) keeps a value several entries share.
    QHash<QString, DesktopFile> byWindowClass;
    // By the base name of the Exec program of entries without
    // StartupWMClass, where only one entry runs that program: a name that
    // several share (sh, python3, flatpak) would name an arbitrary one.
    QHash<QByteArray, DesktopFile> byProgram;

    GAppInfoMonitor *monitor = nullptr;
    gulong changedHandler = 0;
    QTimer reloadTimer;
};

DesktopFiles::Index::Index() : monitor(g_app_info_monitor_get())
{
    reloadTimer.setSingleShot(true);
    reloadTimer.setInterval(ReloadDelay);
    QObject::connect(&reloadTimer, &QTimer::timeout, &reloadTimer, [this] { load(); });
    // GLib's default main context is the one Qt's event loop runs, so the
    // signal comes on this thread.
    const auto onChanged = +[](GAppInfoMonitor *, gpointer index) { static_cast<Index *>(index)->reloadTimer.start(); };
    changedHandler = g_signal_connect(monitor, "changed", G_CALLBACK(onChanged), this);
    load();
}

DesktopFiles::Index::~Index()
{
    g_signal_handler_disconnect(monitor, changedHandler);
    g_object_unref(monitor);
}

void DesktopFiles::Index::load()
{
    byId.clear();
    byWindowClass.clear();
    byProgram.clear();
    QSet<QByteArray> sharedPrograms;
    GList *all = g_app_info_get_all();
    for (GList *item = all; item; item = item->next) {
        if (!G_IS_DESKTOP_APP_INFO(item->data))
            continue;
        GAppInfo *info = G_APP_INFO(item->data);
        GDesktopAppInfo *desktop = G_DESKTOP_APP_INFO(item->data);
        const char *id = g_app_info_get_id(info);
        const char *file = g_desktop_app_info_get_filename(desktop);
        if (!id || !file)
            continue;
        const DesktopFile entry { boundedName(g_app_info_get_name(info)), QFile::decodeName(file) };
        byId.insert(QString::fromUtf8(id), entry);

        const char *windowClass = g_desktop_app_info_get_startup_wm_class(desktop);
        if (windowClass && *windowClass) {
            const QString key = QString::fromUtf8(windowClass);
            if (!byWindowClass.contains(key))
                byWindowClass.insert(key, entry);
            continue;
        }
        const char *executable = g_app_info_get_executable(info);
        if (!executable || !*executable)
            continue;
        // A copy: the name outlives GIO's list.
        QByteArray program = baseName(executable, qsizetype(std::strlen(executable)));
        program.detach();
        if (byProgram.contains(program))
            sharedPrograms.insert(program);
        else
            byProgram.insert(program, entry);
    }
    g_list_free_full(all, g_object_unref);
    for (const QByteArray &program : std::as_const(sharedPrograms))
        byProgram.remove(program);
}

DesktopFiles::DesktopFiles() : _index(std::make_unique<Index>())
{ }

DesktopFiles::~DesktopFiles() = default;

std::optional<DesktopFile> DesktopFiles::find(const WindowIdentity &window) const
{
    for (const QString &id : window.desktopIds) {
        if (!isSafeId(id))
            continue;
        const auto found = _index->byId.constFind(id.endsWith(DesktopSuffix) ? id : id + DesktopSuffix);
        if (found != _index->byId.cend())
            return *found;
    }
    for (const QString *windowClass : { &window.windowClass, &window.windowInstance }) {
        if (windowClass->isEmpty())
            continue;
        const auto found = _index->byWindowClass.constFind(*windowClass);
        if (found != _index->byWindowClass.cend())
            return *found;
    }
    if (isSafeId(window.windowClass)) {
        const auto found = _index->byId.constFind(window.windowClass.toLower() + DesktopSuffix);
        if (found != _index->byId.cend())
            return *found;
    }
    std::array<char, CommandLineLimit> commandLine;
    if (const std::optional<QByteArray> program = programOf(window.pid, commandLine)) {
        const auto found = _index->byProgram.constFind(*program);
        if (found != _index->byProgram.cend())
            return *found;
    }
    return std::nullopt;
}
