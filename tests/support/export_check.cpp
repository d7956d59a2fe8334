// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "export_check.h"

#include "civil_time.h"
#include "local_timestamp_writer.h"
#include "stdout_capture.h"
#include "tracker.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <ctime>

namespace {

// The C library's own breakdown of the instant, in the zone in effect now,
// against which the export's cached days are checked.
QString timestamp(double epochSeconds)
{
    tzset();
    char buffer[IsoTimestampMaxLength];
    const int length = civil::writeIso(civil::libraryLocalTime(civil::toInstant(epochSeconds)), buffer);
    return QString::fromLatin1(buffer, length);
}

// Seventeen significant digits tell any two different doubles apart, so a mismatch in the last bit
// shows in the message: 0.1 appears as 0.10000000000000001.
QString exact(double value)
{
    return QString::number(value, 'g', 17);
}

// The application keys in the order the text holds them: a parsed object
// forgets the order of its members.
QStringList keysInText(const QByteArray &text)
{
    static const QRegularExpression keyLine(QStringLiteral("^    (\".*\"): \\{$"), QRegularExpression::MultilineOption);
    QStringList keys;
    for (const QRegularExpressionMatch &match : keyLine.globalMatch(QString::fromUtf8(text))) {
        const QByteArray asArray = '[' + match.captured(1).toUtf8() + ']';
        keys << QJsonDocument::fromJson(asArray).array().at(0).toString();
    }
    return keys;
}

// A local timestamp as written, back in seconds since the epoch.
double readTimestamp(const QString &text)
{
    // The fraction is split off and read as a double, because QDateTime holds no more than
    // milliseconds.
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    const QDateTime whole = QDateTime::fromString(point < 0 ? text : text.left(point), Qt::ISODate);
    // The text keeps its point, so ".25" reads as 0.25; without a point the fraction is 0.
    const double fraction = point < 0 ? 0 : text.mid(point).toDouble();
    return double(whole.toSecsSinceEpoch()) + fraction;
}

QString sessionMismatch(const QJsonObject &written, const SessionRecord &recorded)
{
    // Instants are compared as timestamp text, so a difference too small to show in the timestamp
    // does not count.
    if (written.value(QLatin1String("start")).toString() != timestamp(recorded.start))
        return QStringLiteral("start %1, expected %2")
                .arg(written.value(QLatin1String("start")).toString(), timestamp(recorded.start));
    if (written.value(QLatin1String("end")).toString() != timestamp(recorded.end))
        return QStringLiteral("end %1, expected %2")
                .arg(written.value(QLatin1String("end")).toString(), timestamp(recorded.end));
    const QJsonValue duration = written.value(QLatin1String("duration"));
    if (!duration.isDouble() || duration.toDouble() != recorded.duration)
        return QStringLiteral("duration %1, expected %2").arg(exact(duration.toDouble()), exact(recorded.duration));
    return {};
}

} // namespace

// Checks from the outside in and returns at the first difference: the document, the keys and their
// order, then for each application the name, the total and the sessions.
QString exportMismatch(const QByteArray &text, const std::vector<UsageLedger::Entry> &ledger)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (!document.isObject())
        return QStringLiteral("no JSON object: %1").arg(parseError.errorString());

    QStringList ledgerKeys;
    for (const UsageLedger::Entry &entry : ledger)
        ledgerKeys << entry.key;
    const QStringList writtenKeys = keysInText(text);
    // The order can only be checked on the text, so this list comparison covers both which keys
    // there are and how they follow each other.
    if (writtenKeys != ledgerKeys)
        return QStringLiteral("keys %1, expected %2")
                .arg(writtenKeys.join(QLatin1String(", ")), ledgerKeys.join(QLatin1String(", ")));

    const QJsonObject usage = document.object().value(QLatin1String("usage_data")).toObject();
    // The key list comes from a search of the text, this count from the parsed object. It catches
    // an entry the search passes over, such as one written as an empty {} on a single line.
    if (usage.size() != qsizetype(ledger.size()))
        return QStringLiteral("%1 applications, expected %2").arg(usage.size()).arg(ledger.size());
    for (const UsageLedger::Entry &entry : ledger) {
        const QJsonObject record = usage.value(entry.key).toObject();
        if (record.value(QLatin1String("name")).toString() != entry.record.name)
            return QStringLiteral("%1: name %2, expected %3")
                    .arg(entry.key, record.value(QLatin1String("name")).toString(), entry.record.name);
        const QJsonValue total = record.value(QLatin1String("total_time"));
        // Compared without tolerance: the number written must read back as the same double.
        if (!total.isDouble() || total.toDouble() != entry.record.total_time)
            return QStringLiteral("%1: total_time %2, expected %3")
                    .arg(entry.key, exact(total.toDouble()), exact(entry.record.total_time));
        const QJsonArray sessions = record.value(QLatin1String("sessions")).toArray();
        // Must come before the loop, which uses the written index on the recorded sessions too.
        if (sessions.size() != entry.record.sessions.size())
            return QStringLiteral("%1: %2 sessions, expected %3")
                    .arg(entry.key)
                    .arg(sessions.size())
                    .arg(entry.record.sessions.size());
        for (qsizetype i = 0; i < sessions.size(); ++i) {
            const QString mismatch = sessionMismatch(sessions.at(i).toObject(), entry.record.sessions.at(i));
            if (!mismatch.isEmpty())
                return QStringLiteral("%1 session %2: %3").arg(entry.key).arg(i).arg(mismatch);
        }
    }
    return {};
}

// Checks only that the text is a JSON object. Members that are missing or of the wrong type read
// as empty text, 0 or no sessions, and an object without application keys gives an empty ledger
// rather than nothing.
std::optional<std::vector<UsageLedger::Entry>> readExport(const QByteArray &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject usage = document.object().value(QLatin1String("usage_data")).toObject();
    std::vector<UsageLedger::Entry> ledger;
    // Goes by the keys found in the text, since walking the parsed object would lose the written
    // order.
    for (const QString &key : keysInText(text)) {
        const QJsonObject written = usage.value(key).toObject();
        UsageRecord record;
        record.name = written.value(QLatin1String("name")).toString();
        record.total_time = written.value(QLatin1String("total_time")).toDouble();
        for (const QJsonValue &value : written.value(QLatin1String("sessions")).toArray()) {
            const QJsonObject session = value.toObject();
            // Start and end are only as fine as their timestamps, while the duration is taken from
            // its own number and not worked out from the two.
            record.sessions.append({ readTimestamp(session.value(QLatin1String("start")).toString()),
                                     readTimestamp(session.value(QLatin1String("end")).toString()),
                                     session.value(QLatin1String("duration")).toDouble() });
        }
        ledger.push_back({ key, record });
    }
    return ledger;
}

// Goes through a real file: exports into a temporary directory, then hands the content to
// readExport().
std::optional<std::vector<UsageLedger::Entry>> exportedLedger(AppUsageTracker &tracker)
{
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("read_back.json"));
    bool written = false;
    // Stays false when the directory could not be made, as the export is then not even tried.
    consoleLinesOf([&] { written = directory.isValid() && tracker.export_data(path).ok(); });
    QFile file(path);
    if (!written || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The content is read before the return, at which the file is closed first and the directory
    // removed after it.
    return readExport(file.readAll());
}
