// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "visible_text.h"

namespace {

constexpr QChar Ellipsis(0x2026);

} // namespace

QString visiblePart(const QString &text)
{
    if (text.size() <= VisibleTextLimit)
        return text;
    qsizetype length = VisibleTextLimit;
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length) + Ellipsis;
}
