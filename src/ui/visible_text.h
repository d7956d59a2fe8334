// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Names and desktop-file keys come from any X client and may be of any
// length. No line on any screen shows more than this many UTF-16 units, so
// only this much of a text is ever laid out for drawing.
constexpr qsizetype VisibleTextLimit = 2048;

// What a text that goes on past the room it is shown in ends with.
inline constexpr QChar Ellipsis(0x2026);

// The text itself when it is within limit; otherwise its first limit units
// (one less rather than split a surrogate pair) followed by "…".
QString visiblePart(const QString &text, qsizetype limit = VisibleTextLimit);
