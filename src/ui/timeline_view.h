// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "usage_types.h"

#include <QHash>
#include <QImage>
#include <QWidget>

#include <optional>
#include <vector>

class AppColours;

// The run from the start of recording to now as one strip, each session a
// span in its application's colour, gaps where nothing counted; mirrored in a
// right-to-left layout. The whole run fits the width: the strip stands for a
// range that grows in steps as time goes on, so the scale rarely changes.
//
// The finished sessions are summed into one column per device pixel, each
// the mean colour of what it covers and opaque as far as it is covered (a
// session narrower than a pixel still shows), and kept in a one-row image:
// a refresh adds only the new sessions' columns. The image is made again
// only when the scale changes, on a resize or after a Clear. The running
// session is drawn over it, up to now. The tool-tip finds the session under
// the pointer by binary search on the starts.
class TimelineView : public QWidget
{
    Q_OBJECT

public:
    // The colours are those the table uses; they must outlive the view.
    explicit TimelineView(AppColours &colours, QWidget *parent = nullptr);

    // Takes in what log adds to the sessions shown. A log of another
    // generation (after a Clear) replaces them all and must hold every
    // session of its own; one of the same generation starts at sessionCount().
    void refresh(const SessionLog &log);
    // What the next log is asked from.
    qsizetype sessionCount() const { return qsizetype(_spans.size()); }
    quint64 generation() const { return _generation; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Span
    {
        // Where it is drawn: never before the end of the one before, so
        // that the starts stay in order after the wall clock stepped back.
        double shownStart = 0;
        double shownEnd = 0;
        // What its tool-tip says.
        double start = 0;
        double end = 0;
        qint32 app = 0;
    };
    struct App
    {
        QString name;
        QRgb colour = 0;
    };
    // Summed colour of the time one device pixel stands for, weighted by
    // the share of the pixel each session covers.
    struct Column
    {
        double covered = 0;
        double red = 0;
        double green = 0;
        double blue = 0;
    };

    qint32 _appOf(const SessionSpan &session);
    Span _spanOf(const SessionSpan &session, qint32 app) const;
    double _endOfShown() const;
    int _deviceWidth() const;
    void _rebuild();
    // Adds a span to the columns; returns the columns it touched, [first, last).
    std::pair<int, int> _addToColumns(const Span &span);
    void _drawColumns(int first, int last);
    // Device-pixel x of an instant.
    double _columnAt(double instant) const;
    // The span under x (logical, left to right), and whether it is the running one.
    std::optional<std::pair<Span, bool>> _spanAt(double x) const;
    QString _description() const;

    AppColours &_colours;
    quint64 _generation = 0;
    double _recordStart = 0;
    double _now = 0;
    double _range = 0;
    std::vector<Span> _spans;
    std::optional<Span> _running;
    std::vector<App> _apps;
    QHash<QString, qint32> _appOfKey;
    // Index of the longest finished span.
    std::optional<size_t> _longest;
    std::vector<Column> _columns;
    QImage _image;
};
