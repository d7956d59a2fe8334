// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "kwin_report.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// What the script sends is a few texts of one window; anything longer is
// refused before it is parsed.
constexpr qsizetype ReportLengthLimit = 64 * 1024;

} // namespace

KWinReport readKWinReport(const QString &text)
{
    if (text.size() > ReportLengthLimit)
        return { std::nullopt, QStringLiteral("长达%1个字符").arg(text.size()) };
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return { std::nullopt, QStringLiteral("不是JSON对象") };
    const QJsonValue window = document.object().value(QLatin1String("window"));
    if (window.isNull())
        return {};
    if (!window.isObject())
        return { std::nullopt, QStringLiteral("window既不是对象也不是null") };
    const QJsonObject fields = window.toObject();
    KWinWindow reported;
    const std::array<std::pair<QLatin1String, QString *>, 5> texts { {
            { QLatin1String("desktopFileName"), &reported.desktopFileName },
            { QLatin1String("resourceClass"), &reported.resourceClass },
            { QLatin1String("resourceName"), &reported.resourceName },
            { QLatin1String("caption"), &reported.caption },
            { QLatin1String("internalId"), &reported.internalId },
    } };
    for (const auto &[key, value] : texts) {
        const QJsonValue field = fields.value(key);
        if (!field.isString())
            return { std::nullopt, QStringLiteral("字段%1缺失或不是文本").arg(key) };
        *value = field.toString();
    }
    if (reported.internalId.isEmpty())
        return { std::nullopt, QStringLiteral("窗口没有标识") };
    const QJsonValue pid = fields.value(QLatin1String("pid"));
    const double number = pid.toDouble(-1);
    if (!pid.isDouble() || number < 0 || number > std::numeric_limits<int>::max() || std::trunc(number) != number)
        return { std::nullopt, QStringLiteral("字段pid缺失或不是进程号") };
    reported.pid = qint64(number);
    return { reported, QString() };
}
