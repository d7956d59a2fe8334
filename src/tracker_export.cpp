// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tracker.h"

#include "console.h"
#include "json_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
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

// The stages of an export, each named for the user with the file and its directory.
enum class Stage { Create, Write, Save };

QString actionText(Stage stage)
{
    switch (stage) {
    case Stage::Create:
        return QStringLiteral("创建");
    case Stage::Write:
        return QStringLiteral("写入");
    case Stage::Save:
        break;
    }
    return QStringLiteral("保存");
}

// The errno values a user meets writing a file, in their words; the rest in
// the C library's words, which are still readable.
QString reasonText(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入权限");
    case EROFS:
        return QStringLiteral("文件系统是只读的");
    case ENOSPC:
        return QStringLiteral("磁盘已满");
    case EDQUOT:
        return QStringLiteral("超出了磁盘配额");
    case ENOENT:
        return QStringLiteral("目录不存在");
    case ENOTDIR:
        return QStringLiteral("路径中的一项不是目录");
    case EISDIR:
        return QStringLiteral("已有同名的目录");
    case EEXIST:
        return QStringLiteral("已有同名的文件");
    case EFBIG:
        return QStringLiteral("文件超出了允许的大小");
    case ENAMETOOLONG:
        return QStringLiteral("文件名太长");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("打开的文件太多");
    case EIO:
        return QStringLiteral("读写设备时出错");
    default:
        return qt_error_string(error);
    }
}

// The working directory, absolute; where it has been removed, its path is
// still known to the kernel.
QString workingDirectory()
{
    const QString current = QDir::currentPath();
    if (!current.isEmpty())
        return current;
    QString held = QFileInfo(QStringLiteral("/proc/self/cwd")).symLinkTarget();
    held.remove(QRegularExpression(QStringLiteral(" \\(deleted\\)$")));
    return held;
}

QString absoluteDirectoryOf(const QString &target)
{
    const QFileInfo info(target);
    return info.isAbsolute() ? info.absolutePath() : QDir::cleanPath(QDir(workingDirectory()).filePath(info.path()));
}

// A removed directory, still the working one, answers EPERM; what the user
// needs to hear is that it is gone. Qt refuses some names before any call
// fails (a directory at the name, a file it may not replace); errno then
// says nothing, the file itself does.
int errorOf(const QString &target, const QString &directory, int error)
{
    if ((error == 0 || error == EPERM) && !QFileInfo::exists(directory))
        return ENOENT;
    if (error != 0)
        return error;
    const QFileInfo info(target);
    if (info.isDir())
        return EISDIR;
    if (info.exists() && !info.isWritable())
        return EACCES;
    return 0;
}

// error is the errno of the failing call, or 0 where Qt failed without one:
// then Qt's own words are the last resort.
ExportResult failure(Stage stage, const QString &target, int error, const QString &qtError = QString())
{
    const QString directory = absoluteDirectoryOf(target);
    const int known = errorOf(target, directory, error);
    const QString reason = known != 0 || qtError.isEmpty() ? reasonText(known) : qtError;
    return { QString(),
             QStringLiteral("无法在目录 %1 中%2导出文件 %3: %4")
                     .arg(directory, actionText(stage), QFileInfo(target).fileName(), reason) };
}

// The JSON writer buffers, so the file need not; true when all was written.
bool writeTo(QIODevice &file, double exportTime, const UsageLedger &ledger)
{
    JsonWriter json(&file);
    writeDocument(json, exportTime, ledger);
    return json.flush();
}

// A name given by the caller is written as given: written beside the target
// and renamed over it only once complete, so a failed export leaves no
// partial file and an earlier one untouched. errno is read before anything
// else may change it.
ExportResult writeReplacing(const QString &target, double exportTime, const UsageLedger &ledger)
{
    QSaveFile file(target);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const int error = errno;
        return failure(Stage::Create, target, error, file.errorString());
    }
    errno = 0;
    if (!writeTo(file, exportTime, ledger)) {
        const int error = errno;
        file.cancelWriting();
        return failure(Stage::Write, target, error, file.errorString());
    }
    errno = 0;
    if (!file.commit()) {
        const int error = errno;
        return failure(Stage::Save, target, error, file.errorString());
    }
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
    errno = 0;
    if (!partial.open()) {
        const int error = errno;
        return failure(Stage::Create, first, error, partial.errorString());
    }
    errno = 0;
    if (!writeTo(partial, exportTime, ledger)) {
        const int error = errno;
        return failure(Stage::Write, first, error, partial.errorString());
    }
    if (!partial.flush() || ::fchmod(partial.handle(), createMode()) != 0 || ::fsync(partial.handle()) != 0) {
        const int error = errno;
        return failure(Stage::Write, first, error);
    }

    for (int number = 1; number <= MaxSeriesNames; ++number) {
        const QString target = seriesName(stem, number);
        const int taken = takeName(partial.fileName(), target);
        if (taken == EEXIST)
            continue;
        if (taken != 0)
            return failure(Stage::Save, target, taken);
        // Linked, the partial name goes with partial; renamed, it is gone already.
        return { target, QString() };
    }
    return failure(Stage::Save, first, EEXIST);
}

} // namespace

QString AppUsageTracker::export_directory() const
{
    return workingDirectory();
}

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
