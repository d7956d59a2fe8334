// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "main_window_drawing.h"

#include "window_fixture.h"

#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTest>

// Checks the size of the shown window and the pixels its labels draw, on the display the test runs
// on. Each test builds its own WindowFixture and stops the refresh timer first, so that no
// periodic update changes a text between two measurements. Sizes are held against the screen's
// available area. Drawings are held against a reference made in the same test with the same font
// and colour, so no stored images are needed and the scale of the screen may vary.
void MainWindowDrawingTest::minimumSizeFitsTheScreen()
{
    WindowFixture f;
    f.refreshTimer()->stop();
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    const QRect available = f.window.screen()->availableGeometry();
    // What the window manager adds around the window. The minimum size leaves it out, so it has to
    // be added before comparing with the screen: a frame of 810x640 around a window of 800x600
    // adds 10x40.
    const QSize frame = f.window.frameGeometry().size() - f.window.size();
    qInfo("available %dx%d at a scale of %.1f, minimum %dx%d", available.width(), available.height(),
          f.window.devicePixelRatioF(), f.window.minimumWidth(), f.window.minimumHeight());
    QVERIFY(f.window.minimumWidth() + frame.width() <= available.width());
    QVERIFY(f.window.minimumHeight() + frame.height() <= available.height());
    // The exact minimum is required only where it fits with its frame. On an available area of
    // 800x600 with a title bar 30 high, 600 >= 630 fails and just the two upper bounds above
    // apply.
    if (available.width() >= 800 + frame.width() && available.height() >= 600 + frame.height())
        QCOMPARE(f.window.minimumSize(), QSize(800, 600));

    // At its smallest, the buttons and the status line are in the window, and the window on the screen.
    f.window.resize(f.window.minimumSize());
    // move() places the frame's corner, not the content's, so the whole framed window should lie
    // inside the available area. The resize may take effect later, hence the retrying comparison
    // below.
    f.window.move(available.topLeft());
    QTRY_COMPARE(f.window.size(), f.window.minimumSize());
    QVERIFY(available.contains(f.window.frameGeometry()));
    for (QWidget *widget : { static_cast<QWidget *>(f.exportButton()), static_cast<QWidget *>(f.clearButton()),
                             static_cast<QWidget *>(f.statusLabel()) })
        QVERIFY2(f.window.rect().contains(inWindow(widget)), qPrintable(widget->objectName()));
}

void MainWindowDrawingTest::labelsFitTheirFonts_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("descenders") << QStringLiteral("Egypt_jpg qy");
    QTest::newRow("Chinese and descenders") << QStringLiteral("下载 gjpqy_");
    QTest::newRow("an emoji") << QStringLiteral("\U0001F98A Firefox");
}

// Every label draws its whole line: all the ink of its text drawn without
// any clipping is there in the label too, emoji and fallback fonts included.
void MainWindowDrawingTest::labelsFitTheirFonts()
{
    QFETCH(QString, name);
    constexpr int Room = 40;

    WindowFixture f;
    f.refreshTimer()->stop();
    f.inFront(name);
    f.wait(5);
    f.window.update_current_app_display();
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));

    const auto inkOf = [](const QImage &image, QRgb background) {
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ink += (image.pixel(x, y) | 0xFF000000u) != background ? 1 : 0;
        return ink;
    };
    QVERIFY(!f.sessionText().isEmpty());
    for (QLabel *label : f.window.findChildren<QLabel *>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        const QImage drawn = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb background = drawn.pixel(0, 0) | 0xFF000000u;
        // Drawn at the scale of the screen, as the label was.
        const qreal scale = drawn.devicePixelRatio();
        QImage free(QSize(label->width(), label->height() + 2 * Room) * scale, QImage::Format_RGB32);
        free.setDevicePixelRatio(scale);
        free.fill(background);
        {
            QPainter painter(&free);
            painter.setFont(label->font());
            painter.setPen(label->palette().color(label->foregroundRole()));
            painter.drawText(label->contentsRect().translated(0, Room),
                             int(label->alignment()) | Qt::TextSingleLine | Qt::TextDontClip, label->text());
        }
        const int whole = inkOf(free, background);
        QVERIFY(whole > 0);
        QVERIFY2(inkOf(drawn, background) == whole,
                 qPrintable(QStringLiteral("%1: %2 of %3 pixels of ink drawn, %4 px high")
                                    .arg(label->objectName())
                                    .arg(inkOf(drawn, background))
                                    .arg(whole)
                                    .arg(label->height())));
    }
}
