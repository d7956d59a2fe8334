// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tracker.h"

#include "console.h"
#include "json_writer.h"

#include <QMutexLocker>
#include <QSaveFile>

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

} // namespace

ExportResult AppUsageTracker::export_data(const QString &filename)
{
    const QString target = filename.isEmpty()
            ? QStringLiteral("app_usage_%1.json").arg(fileTimestamp(_clocks.wall()))
            : filename;

    const QMutexLocker locker(&mutex);
    const double exportTime = _clocks.wall();

    // Written beside the target and renamed over it only once complete, so a
    // failed export leaves no partial file and an earlier one untouched. The
    // JSON writer buffers, so the file need not.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failure(QStringLiteral("无法创建文件 %1: %2").arg(target, file.errorString()));

    JsonWriter json(&file);
    writeDocument(json, exportTime, _book.ledger());
    if (!json.flush()) {
        file.cancelWriting();
        return failure(QStringLiteral("写入文件 %1 失败: %2").arg(target, json.errorString()));
    }
    if (!file.commit())
        return failure(QStringLiteral("保存文件 %1 失败: %2").arg(target, file.errorString()));

    console::writeLine(QStringLiteral("数据已导出到: %1").arg(target));
    return { target, QString() };
}
