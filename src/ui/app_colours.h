// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QColor>
#include <QHash>
#include <QString>

// One colour per application, the same wherever the application is drawn
// (its row in the table, its spans in the timeline), given out in the order
// applications are first asked for. Each colour differs from white and from
// black by the graphical contrast, so it reads on light and dark palettes
// alike; neighbours in that order lie far apart in hue.
class AppColours
{
public:
    QColor colourOf(const QString &appKey);
    // Clear forgets the applications; the next one asked for gets the first colour again.
    void clear() { _colours.clear(); }

private:
    QHash<QString, QColor> _colours;
};
