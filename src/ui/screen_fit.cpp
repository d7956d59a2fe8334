// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "screen_fit.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// At a fractional scale the screen's pixels are rounded to logical ones and
// back: a logical pixel less each way keeps the frame's last row on screen.
int roundingLoss(qreal scale)
{
    return std::floor(scale) == scale ? 0 : 1;
}

// The top-left corner that puts frame inside area, moved as little as may be.
QPoint insideCorner(const QRect &frame, const QRect &area)
{
    return { std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())),
             std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())) };
}

} // namespace

void fitToScreen(QWidget &window, QSize usualMinimum, ScreenFit fit)
{
    const QScreen *shownOn = window.screen();
    if (!shownOn) {
        window.setMinimumSize(usualMinimum);
        return;
    }
    const QRect available = shownOn->availableGeometry();
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    const int loss = roundingLoss(window.devicePixelRatioF());
    const QSize room = available.size() - frame - QSize(loss, loss);
    window.setMinimumSize(usualMinimum.boundedTo(room));
    const bool sized = window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
    if (!window.isVisible() || sized)
        return;
    const QSize fitted = window.size().boundedTo(room);
    const bool resized = fitted != window.size();
    if (!resized && fit == ScreenFit::Resize)
        return;
    // The frame as it will be once resized; a window's position is its frame's.
    const QRect framed(window.frameGeometry().topLeft(), fitted + frame);
    const QPoint corner = insideCorner(framed, available);
    // Resized alone at a fractional scale, the window may land as high as
    // its title bar above where it was: its place is given with its size.
    if (resized)
        window.setGeometry(QRect(corner + (window.geometry().topLeft() - window.frameGeometry().topLeft()), fitted));
    else if (corner != framed.topLeft())
        window.move(corner);
}
