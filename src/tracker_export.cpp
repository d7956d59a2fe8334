// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tracker.h"

#include "console.h"
#include "json_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Member names, measured once rather than on every use.
constexpr QStringView ExportTimeKey = u"export_time";
constexpr QStringView UsageDataKey = u"usage_data";
constexpr QStringView NameKey = u"name";
constexpr QStringView TotalTimeKey = u"total_time";
constexpr QStringView SessionsKey = u"sessions";
constexpr QStringView StartKey = u"start";
constexpr QStringView EndKey = u"end";
constexpr QStringView DurationKey = u"duration";

void writeSession(JsonWriter &json, const SessionRecord &session)
{
    json.beginObject();
    json.writeKey(StartKey);
    json.writeTimestamp(session.start);
    json.writeKey(EndKey);
    json.writeTimestamp(session.end);
    json.writeKey(DurationKey);
    json.writeNumber(session.duration);
    json.endObject();
}

void writeRecord(JsonWriter &json, const UsageRecord &record)
{
    json.beginObject();
    json.writeKey(NameKey);
    json.writeString(record.name);
    json.writeKey(TotalTimeKey);
    json.writeNumber(record.total_time);
    json.writeKey(SessionsKey);
    json.beginArray();
    for (const SessionRecord &session : record.sessions)
        writeSession(json, session);
    json.endArray();
    json.endObject();
}

void writeDocument(JsonWriter &json, double exportTime, const UsageLedger &ledger)
{
    json.beginObject();
    json.writeKey(ExportTimeKey);
    json.writeTimestamp(exportTime);
    json.writeKey(UsageDataKey);
    json.beginObject();
    for (const UsageLedger::Entry &entry : ledger.entries()) {
        json.writeKey(entry.key);
        writeRecord(json, entry.record);
    }
    json.endObject();
    json.endObject();
}

ExportResult failure(const QString &description)
{
    return { QString(), description };
}

// The JSON writer buffers, so the file need not; empty when all was written.
QString writeTo(QIODevice &file, double exportTime, const UsageLedger &ledger)
{
    JsonWriter json(&file);
    writeDocument(json, exportTime, ledger);
    return json.flush() ? QString() : json.errorString();
}

// A name given by the caller is written as given: written beside the target
// and renamed over it only once complete, so a failed export leaves no
// partial file and an earlier one untouched.
ExportResult writeReplacing(const QString &target, double exportTime, const UsageLedger &ledger)
{
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failure(QStringLiteral("无法创建文件 %1: %2").arg(target, file.errorString()));
    const QString error = writeTo(file, exportTime, ledger);
    if (!error.isEmpty()) {
        file.cancelWriting();
        return failure(QStringLiteral("写入文件 %1 失败: %2").arg(target, error));
    }
    if (!file.commit())
        return failure(QStringLiteral("保存文件 %1 失败: %2").arg(target, file.errorString()));
    return { target, QString() };
}

// The first free name of a default name's series: stem.json, stem_2.json, ...
QString seriesName(const QString &stem, int number)
{
    return number == 1 ? QStringLiteral("%1.json").arg(stem) : QStringLiteral("%1_%2.json").arg(stem).arg(number);
}

// A file that appears under the name meanwhile is never replaced: the
// final step fails on an existing name, and the next name is tried.
constexpr int MaxSeriesNames = 1000;
// Partial files are hidden, and carry a name no export takes.
const QString PartialTemplate = QStringLiteral(".app_usage_XXXXXX.part");

// Gives a complete file the name target unless that name exists. Renaming
// cannot leave two names behind; where the file system cannot rename without
// replacing, a second hard link does the same.
int takeName(const QString &partial, const QString &target)
{
    const QByteArray from = QFile::encodeName(partial);
    const QByteArray to = QFile::encodeName(target);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    return ::link(from.constData(), to.constData()) == 0 ? 0 : errno;
}

// Files are made as any other program makes them: readable as the umask allows.
mode_t createMode()
{
    constexpr mode_t AllRead = 0666;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return AllRead & ~mask;
}

ExportResult writeUnderFreeName(const QString &stem, double exportTime, const UsageLedger &ledger)
{
    const QString first = seriesName(stem, 1);
    const QString directory = QFileInfo(first).path();
    QTemporaryFile partial(QDir(directory).filePath(PartialTemplate));
    if (!partial.open())
        return failure(QStringLiteral("无法创建文件 %1: %2").arg(first, partial.errorString()));
    const QString error = writeTo(partial, exportTime, ledger);
    if (!error.isEmpty())
        return failure(QStringLiteral("写入文件 %1 失败: %2").arg(first, error));
    if (!partial.flush() || ::fchmod(partial.handle(), createMode()) != 0 || ::fsync(partial.handle()) != 0)
        return failure(QStringLiteral("写入文件 %1 失败: %2").arg(first, qt_error_string(errno)));

    for (int number = 1; number <= MaxSeriesNames; ++number) {
        const QString target = seriesName(stem, number);
        const int taken = takeName(partial.fileName(), target);
        if (taken == EEXIST)
            continue;
        if (taken != 0)
            return failure(QStringLiteral("保存文件 %1 失败: %2").arg(target, qt_error_string(taken)));
        // Linked, the partial name goes with partial; renamed, it is gone already.
        return { target, QString() };
    }
    return failure(QStringLiteral("保存文件 %1 失败: %2").arg(first, qt_error_string(EEXIST)));
}

} // namespace

ExportResult AppUsageTracker::export_data(const QString &filename)
{
    const QString stem = QStringLiteral("app_usage_%1").arg(fileTimestamp(_clocks.wall()));

    const QMutexLocker locker(&mutex);
    const double export_time = _clocks.wall();

    const ExportResult result = filename.isEmpty() ? writeUnderFreeName(stem, export_time, _book.ledger())
                                                   : writeReplacing(filename, export_time, _book.ledger());
    if (!result.ok())
        return result;
    _book.markExported();
    console::writeLine(QStringLiteral("数据已导出到: %1").arg(result.filename));
    return result;
}
