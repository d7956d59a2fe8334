// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "visible_text.h"

// Cuts long text: with limit 4, a surrogate pair in units 4 and 5 leaves three units plus
// Ellipsis.
QString visiblePart(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype length = limit;
    if (length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length) + Ellipsis;
}
