// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "child_named.h"
#include "manual_clocks.h"
#include "scripted_tracker.h"
#include "sources/bamf_source.h"
#include "test_apps.h"
#include "tracker.h"
#include "ui/main_window.h"
#include "ui/squeezed_label.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QDBusConnection>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRect>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

// What the window's lines start with.
inline const QString AppSymbol = QStringLiteral("\U0001F4F1 ");
inline const QString StopwatchSymbol = QStringLiteral("\u23F1\uFE0F ");
inline const QString ClockSymbol = QStringLiteral("\U0001F550 ");

// What a line of labels says, left to right, as one text (a squeezed label's
// whole text); nothing while the line is hidden.
inline QString lineText(const QWidget *line)
{
    if (line->isHidden())
        return QString();
    QString text;
    const QLayout *row = line->layout();
    for (int i = 0; i < row->count(); ++i) {
        const auto *label = qobject_cast<const QLabel *>(row->itemAt(i)->widget());
        if (!label || label->isHidden())
            continue;
        const auto *squeezed = qobject_cast<const SqueezedLabel *>(label);
        text += squeezed ? squeezed->fullText() : label->text();
    }
    return text;
}

// How many pixels of the image have exactly that colour.
inline int pixelsOf(const QColor &colour, const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            count += rgb.pixelColor(x, y) == colour ? 1 : 0;
    return count;
}

// Where a widget lies in its window.
inline QRect inWindow(const QWidget *widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint()), widget->size());
}

// A tracker and its window; the clocks move only when told. What is in front
// comes from the test's script, or from the window daemon on the bus given.
struct WindowFixture
{
    // Longer than the period of the tracker's statistics push.
    static constexpr int StatsPushTimeoutMs = 3000;

    WindowFixture() : WindowFixture(std::make_unique<ScriptedWindowSource>()) { }
    explicit WindowFixture(const QDBusConnection &bus)
        : tracker(std::make_unique<BamfSource>(bus, clocks.clocks()), nullptr, clocks.clocks())
    { }

    // Puts app in front through the script.
    void show(const std::optional<AppInfo> &app) { source->show(app); }

    template<typename T>
    T *child(const char *name)
    {
        return childNamed<T>(window, name);
    }
    SqueezedLabel *currentAppLabel() { return child<SqueezedLabel>("current_app_label"); }
    QLabel *problemLabel() { return child<QLabel>("tracking_problem_label"); }
    QWidget *sessionLine() { return child<QWidget>("session_line"); }
    SqueezedLabel *statusLabel() { return child<SqueezedLabel>("status_label"); }
    // What the box's lines say, as the user reads them.
    QString appText()
    {
        if (currentAppLabel()->isHidden())
            return QString();
        return child<QLabel>("current_app_symbol")->text() + currentAppLabel()->fullText();
    }
    QString sessionText() { return lineText(sessionLine()); }
    QTableView *table() { return child<QTableView>("tableView"); }
    QPushButton *exportButton() { return child<QPushButton>("export_btn"); }
    QPushButton *clearButton() { return child<QPushButton>("clear_btn"); }
    QTimer *refreshTimer() { return child<QTimer>("current_app_timer"); }

    QStringList tableColumn(int column)
    {
        QStringList texts;
        const QAbstractItemModel *model = table()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            texts << model->index(row, column).data().toString();
        return texts;
    }

    // How a test drives the tracker, in one place: who is in front, how
    // time passes and when the statistics go out.
    void inFront(const QString &name, const QString &key = QString()) { show(app(name, key)); }
    void noneInFront() { show(std::nullopt); }
    void wait(double seconds) { clocks.advance(seconds); }
    void setTime(double epochSeconds) { clocks.wall = epochSeconds; }
    double now() const { return clocks.wall; }
    // Waits for the tracker's next push of the statistics.
    void pushStatistics()
    {
        QSignalSpy pushes(&tracker, &AppUsageTracker::stats_updated);
        if (!pushes.wait(StatsPushTimeoutMs))
            QFAIL("the tracker pushed no statistics");
    }

    ManualClocks clocks;
    // Null when the tracker follows a bus.
    ScriptedWindowSource *source = nullptr;
    AppUsageTracker tracker;
    MainWindow window { tracker };

private:
    explicit WindowFixture(std::unique_ptr<ScriptedWindowSource> scripted)
        : source(scripted.get()), tracker(std::move(scripted), nullptr, clocks.clocks())
    { }
};
