// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "screen_fit.h"

#include <QScreen>
#include <QWidget>

// Takes the frame off the screen's free area, since Qt's minimum size and resize() leave the frame
// out, then bounds both sizes by the rest.
void fitToScreen(QWidget &window, QSize usualMinimum)
{
    const QScreen *shownOn = window.screen();
    if (!shownOn) {
        window.setMinimumSize(usualMinimum);
        return;
    }
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    const QSize room = shownOn->availableGeometry().size() - frame;
    // Comes before the resize below, which Qt would hold to the old minimum.
    window.setMinimumSize(usualMinimum.boundedTo(room));
    const bool sized = window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
    if (window.isVisible() && !sized && window.size() != window.size().boundedTo(room))
        window.resize(window.size().boundedTo(room));
}
