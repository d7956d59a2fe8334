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
// any clipping is there in the label too.
void MainWindowDrawingTest::labelsFitTheirFonts()
{
    QFETCH(QString, name);
    // Spare height above and below the text in the reference drawing, in logical pixels: a label
    // 20 high gets an image 100 high, where ink beyond the label's edges still shows.
    constexpr int Room = 40;

    WindowFixture f;
    f.refreshTimer()->stop();
    f.inFront(name);
    f.wait(5);
    // With the timer stopped, the display has to be updated by hand to show the new name.
    f.window.update_current_app_display();
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));

    // Counts the pixels that differ from the background, the faint edges of smoothed glyphs
    // included. The alpha byte is set on both sides, so only colour decides.
    const auto inkOf = [](const QImage &image, QRgb background) {
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ink += (image.pixel(x, y) | 0xFF000000u) != background ? 1 : 0;
        return ink;
    };
    for (ElidingLabel *label : { f.currentAppLabel(), f.statusLabel() }) {
        const QImage drawn = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Takes the corner pixel as background, which relies on the text leaving that corner free.
        const QRgb background = drawn.pixel(0, 0) | 0xFF000000u;
        // Drawn at the scale of the screen, as the label was.
        const qreal scale = drawn.devicePixelRatio();
        // The image is sized in device pixels: at a scale of 2, a label of 300x20 needs 600x200.
        // Setting the ratio afterwards lets the painter go on using the label's own coordinates.
        QImage free(QSize(label->width(), label->height() + 2 * Room) * scale, QImage::Format_RGB32);
        free.setDevicePixelRatio(scale);
        free.fill(background);
        {
            // The inner scope ends the painter before the image is read.
            QPainter painter(&free);
            painter.setFont(label->font());
            painter.setPen(label->palette().color(label->foregroundRole()));
            painter.drawText(label->contentsRect().translated(0, Room),
                             int(label->alignment()) | Qt::TextSingleLine | Qt::TextDontClip, label->shownText());
        }
        const int whole = inkOf(free, background);
        // Without this, a label that draws nothing would match an equally blank reference.
        QVERIFY(whole > 0);
        QVERIFY2(inkOf(drawn, background) == whole,
                 qPrintable(QStringLiteral("%1: %2 of %3 pixels of ink drawn, %4 px high")
                                    .arg(label->objectName()).arg(inkOf(drawn, background)).arg(whole)
                                    .arg(label->height())));
    }
}

// "before" is on the line when it is first painted and "duration" then replaces it. Going from 9秒
// to 10秒 makes the centred text wider, so its other parts move as well; from 0秒 to 1秒 the length
// stays the same.
void MainWindowDrawingTest::sessionLineDrawsAsQLabel_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QString>("start");

    QTest::newRow("just started") << "" << "0秒" << "00:00:00";
    QTest::newRow("the next second") << "0秒" << "1秒" << "12:34:56";
    QTest::newRow("one digit more") << "9秒" << "10秒" << "23:59:59";
    QTest::newRow("into minutes") << "59秒" << "1分钟 0秒" << "09:08:07";
    QTest::newRow("minutes and seconds") << "1分钟 0秒" << "1分钟 1秒" << "10:11:12";
    QTest::newRow("into hours") << "59分钟 59秒" << "1小时 0分钟 0秒" << "21:43:05";
    QTest::newRow("a day and more") << "26小时 0分钟 58秒" << "26小时 0分钟 59秒" << "06:00:00";
    QTest::newRow("a long session") << "" << "123小时 45分钟 6秒" << "17:17:17";
}

// The session line draws the same pixels as a centred QLabel holding the same
// text in the same font and colour, at the label's own size and at a larger
// one, also after a change that repainted only part of it.
void MainWindowDrawingTest::sessionLineDrawsAsQLabel()
{
    QFETCH(QString, before);
    QFETCH(QString, duration);
    QFETCH(QString, start);

    WindowFixture f;
    f.refreshTimer()->stop();
    const SegmentedLabel *windowLine = f.sessionLabel();
    // Only the second of the four segments differs between the two states. Joined together, the
    // segments are the text of the reference label.
    const auto segments = [&](const QString &durationText) {
        return QStringList { StopwatchSymbol + QStringLiteral("当前会话: "), durationText,
                             QStringLiteral(" | ") + ClockSymbol + QStringLiteral("开始于: "), start };
    };

    QLabel label(segments(duration).join(QString()));
    label.setTextFormat(Qt::PlainText);
    label.setAlignment(Qt::AlignCenter);
    label.setFont(windowLine->font());
    label.setStyleSheet(windowLine->styleSheet());
    SegmentedLabel line;
    line.setFont(windowLine->font());
    line.setStyleSheet(windowLine->styleSheet());
    line.setSizeSample(label.text());
    line.setSegments(segments(before));

    // As high as the label: the window is laid out as before.
    QCOMPARE(line.sizeHint().height(), label.sizeHint().height());

    const QSize labelSize = label.sizeHint();
    // The odd extra width of 37 leaves a half pixel when the text is centred, so both widgets have
    // to round the same way.
    for (const QSize size : { labelSize, labelSize + QSize(37, 9), labelSize + QSize(120, 4) }) {
        label.resize(size);
        line.resize(size);
        label.show();
        line.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        QVERIFY(QTest::qWaitForWindowExposed(&line));
        // Changed only after the line has been shown with the old text, so that the update is a
        // repaint of a visible widget.
        line.setSegments(segments(duration));
        QCOMPARE(line.text(), label.text());
        QCoreApplication::processEvents();
        // What is on screen, repainted in part, and a fresh drawing of the whole.
        const QImage shown = line.screen()->grabWindow(line.winId()).toImage();
        // Makes sure the grab holds text at all; two empty grabs would compare as equal.
        QVERIFY(pixelsOf(line.palette().color(line.foregroundRole()), shown) > 0);
        QCOMPARE(shown.convertToFormat(QImage::Format_RGB32),
                 label.screen()->grabWindow(label.winId()).toImage().convertToFormat(QImage::Format_RGB32));
        QCOMPARE(line.grab().toImage(), label.grab().toImage());
        // Back to the old text, so that the next size starts from the same change.
        line.setSegments(segments(before));
        QCoreApplication::processEvents();
    }
}
