// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "timeline_view.h"

#include "app_colours.h"
#include "local_time.h"
#include "usage_summary.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

// The strip stands for at least this much time, and for this much more each
// time the run outgrows it: the run always fills 80 % of the width or more,
// and an 8-hour day is drawn anew some twenty times.
constexpr double MinimumRange = 5 * 60; // seconds
constexpr double RangeGrowth = 1.25;
// A column a session covers only in part is at least this opaque, so that a
// session of a second still shows on a strip of a day.
constexpr double LeastOpacity = 0.5;
constexpr int MinimumWidth = 100;
constexpr int PreferredWidth = 400;
constexpr double OpaqueAlpha = 255;

const QString AccessibleName = QStringLiteral("时间线");

double lengthOf(double start, double end)
{
    return end - start;
}

// The range the strip stands for: the smallest step that holds the run so far.
double rangeFor(double elapsed)
{
    double range = MinimumRange;
    while (range < elapsed)
        range *= RangeGrowth;
    return range;
}

} // namespace

TimelineView::TimelineView(AppColours &colours, QWidget *parent) : QWidget(parent), _colours(colours)
{
    setAccessibleName(AccessibleName);
    // Every pixel is painted, so nothing under it needs to be.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize TimelineView::sizeHint() const
{
    return { PreferredWidth, fontMetrics().height() };
}

QSize TimelineView::minimumSizeHint() const
{
    return { MinimumWidth, fontMetrics().height() };
}

void TimelineView::refresh(const SessionLog &log)
{
    const bool cleared = log.generation != _generation;
    if (cleared) {
        Q_ASSERT(log.from == 0);
        _generation = log.generation;
        _spans.clear();
        _apps.clear();
        _appOfKey.clear();
        _longest.reset();
    }
    Q_ASSERT(log.from == sessionCount());

    // What is seen of the running session and of now, in whole columns: a
    // refresh that moves neither draws nothing.
    const auto shownEdges = [this] {
        const auto column = [this](double instant) { return qint64(std::floor(_columnAt(instant))); };
        return std::array<qint64, 4> { column(_now), _running ? column(_running->shownStart) : -1,
                                       _running ? column(_running->shownEnd) : -1, _running ? _running->app : -1 };
    };
    const std::array<qint64, 4> edgesBefore = shownEdges();

    _recordStart = log.recordStart;
    _now = log.now;
    const size_t firstNew = _spans.size();
    // Not reserved to the exact size: a refresh adds a session or two, and
    // each would move every span.
    for (const SessionSpan &session : log.sessions) {
        _spans.push_back(_spanOf(session, _appOf(session)));
        const Span &added = _spans.back();
        if (!_longest || lengthOf(added.start, added.end) > lengthOf(_spans[*_longest].start, _spans[*_longest].end))
            _longest = _spans.size() - 1;
    }
    _running.reset();
    if (log.running)
        _running = _spanOf(*log.running, _appOf(*log.running));

    const double lastInstant = std::max({ _now, _endOfShown(), _running ? _running->shownEnd : _now });
    const double range = rangeFor(lastInstant - _recordStart);
    bool changed = cleared || firstNew < _spans.size();
    if (cleared || range != _range || qsizetype(_columns.size()) != _deviceWidth()) {
        _range = range;
        _rebuild();
        changed = true;
    } else {
        int first = int(_columns.size());
        int last = 0;
        for (size_t i = firstNew; i < _spans.size(); ++i) {
            const auto [from, to] = _addToColumns(_spans[i]);
            if (from < to) {
                first = std::min(first, from);
                last = std::max(last, to);
            }
        }
        _drawColumns(first, last);
    }

    const QString description = _description();
    if (description != accessibleDescription())
        setAccessibleDescription(description);
    if (changed || shownEdges() != edgesBefore)
        update();
}

qint32 TimelineView::_appOf(const SessionSpan &session)
{
    auto found = _appOfKey.constFind(session.appKey);
    if (found == _appOfKey.constEnd()) {
        found = _appOfKey.insert(session.appKey, qint32(_apps.size()));
        _apps.push_back({ session.appName, _colours.colourOf(session.appKey).rgb() });
    }
    // The name an application went by last is the one it is shown with.
    _apps[size_t(*found)].name = session.appName;
    return *found;
}

TimelineView::Span TimelineView::_spanOf(const SessionSpan &session, qint32 app) const
{
    const double shownStart = std::max(session.start, _endOfShown());
    return { shownStart, std::max(session.end, shownStart), session.start, session.end, app };
}

double TimelineView::_endOfShown() const
{
    return _spans.empty() ? _recordStart : _spans.back().shownEnd;
}

int TimelineView::_deviceWidth() const
{
    return qRound(width() * devicePixelRatioF());
}

double TimelineView::_columnAt(double instant) const
{
    if (_range <= 0)
        return 0;
    return (instant - _recordStart) / _range * double(_columns.size());
}

void TimelineView::_rebuild()
{
    const int width = _deviceWidth();
    _columns.assign(size_t(std::max(width, 0)), Column {});
    _image = QImage(std::max(width, 1), 1, QImage::Format_ARGB32_Premultiplied);
    _image.fill(Qt::transparent);
    for (const Span &span : _spans)
        _addToColumns(span);
    _drawColumns(0, width);
}

std::pair<int, int> TimelineView::_addToColumns(const Span &span)
{
    const double width = double(_columns.size());
    const double left = std::clamp(_columnAt(span.shownStart), 0.0, width);
    const double right = std::clamp(_columnAt(span.shownEnd), 0.0, width);
    if (right <= left)
        return { 0, 0 };
    const QRgb colour = _apps[size_t(span.app)].colour;
    const int first = int(std::floor(left));
    const int last = int(std::ceil(right));
    for (int x = first; x < last; ++x) {
        const double covered = std::min(right, double(x + 1)) - std::max(left, double(x));
        Column &column = _columns[size_t(x)];
        column.covered += covered;
        column.red += covered * qRed(colour);
        column.green += covered * qGreen(colour);
        column.blue += covered * qBlue(colour);
    }
    return { first, last };
}

void TimelineView::_drawColumns(int first, int last)
{
    auto *row = reinterpret_cast<QRgb *>(_image.scanLine(0));
    for (int x = first; x < last; ++x) {
        const Column &column = _columns[size_t(x)];
        if (column.covered <= 0) {
            row[x] = qRgba(0, 0, 0, 0);
            continue;
        }
        const double opacity = std::clamp(column.covered, LeastOpacity, 1.0);
        row[x] = qPremultiply(qRgba(qRound(column.red / column.covered), qRound(column.green / column.covered),
                                    qRound(column.blue / column.covered), qRound(opacity * OpaqueAlpha)));
    }
}

void TimelineView::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    // A resize or a move to a screen of another scale.
    if (qsizetype(_columns.size()) != _deviceWidth())
        _rebuild();

    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    if (layoutDirection() == Qt::RightToLeft) {
        painter.translate(width(), 0);
        painter.scale(-1, 1);
    }
    if (_columns.empty())
        return;
    // Logical pixels per column.
    const double unit = double(width()) / double(_columns.size());
    const double nowX = std::clamp(_columnAt(_now), 0.0, double(_columns.size())) * unit;
    painter.fillRect(QRectF(0, 0, nowX, height()), palette().color(QPalette::Base));
    painter.drawImage(QRectF(0, 0, width(), height()), _image);
    if (_running) {
        const double left = _columnAt(_running->shownStart) * unit;
        const double right = _columnAt(_running->shownEnd) * unit;
        painter.fillRect(QRectF(left, 0, std::max(right - left, unit), height()),
                         QColor(_apps[size_t(_running->app)].colour));
    }
}

void TimelineView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        update();
}

bool TimelineView::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const auto *help = static_cast<QHelpEvent *>(event);
    // The middle of the pixel under the pointer.
    const double x = layoutDirection() == Qt::RightToLeft ? width() - help->pos().x() - 0.5 : help->pos().x() + 0.5;
    const std::optional<std::pair<Span, bool>> found = _spanAt(x);
    if (!found) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    const auto &[span, running] = *found;
    QString text =
            QStringLiteral("%1\n%2 – %3").arg(_apps[size_t(span.app)].name, clockTime(span.start), clockTime(span.end));
    if (running)
        text += QStringLiteral("（进行中）");
    QToolTip::showText(help->globalPos(), text, this);
    return true;
}

std::optional<std::pair<TimelineView::Span, bool>> TimelineView::_spanAt(double x) const
{
    if (width() <= 0 || _range <= 0)
        return std::nullopt;
    const double instant = _recordStart + x / width() * _range;
    // Half a pixel either way: a span narrower than a pixel is found where it shows.
    const double slack = _range / width() / 2;
    if (_running && instant >= _running->shownStart - slack && instant <= _running->shownEnd + slack)
        return std::pair(*_running, true);

    const auto after = std::upper_bound(_spans.begin(), _spans.end(), instant,
                                        [](double at, const Span &span) { return at < span.shownStart; });
    const double pastBefore = after == _spans.begin() ? slack + 1 : instant - std::prev(after)->shownEnd;
    const double toAfter = after == _spans.end() ? slack + 1 : after->shownStart - instant;
    if (pastBefore <= std::min(toAfter, slack) || pastBefore <= 0)
        return std::pair(*std::prev(after), false);
    if (toAfter <= slack)
        return std::pair(*after, false);
    return std::nullopt;
}

QString TimelineView::_description() const
{
    const QString since = recordStartText(_recordStart, _now);
    const qsizetype count = sessionCount() + (_running ? 1 : 0);
    if (count == 0)
        return QStringLiteral("还没有会话 · 自 %1 起").arg(since);
    std::optional<Span> longest;
    if (_longest)
        longest = _spans[*_longest];
    if (_running && (!longest || lengthOf(_running->start, _running->end) > lengthOf(longest->start, longest->end)))
        longest = _running;
    return QStringLiteral("%1 个会话 · 自 %2 起 · 最长: %3 %4")
            .arg(count)
            .arg(since, _apps[size_t(longest->app)].name, recordedDurationText(lengthOf(longest->start, longest->end)));
}
