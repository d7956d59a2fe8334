// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Every text the window draws shows its glyphs, whatever its script: no
// character is drawn as the box of a missing glyph where a font on the
// system has it. The window is drawn onto a device that keeps each piece
// of text it is given with the font it is drawn in, and each piece is
// shaped again in that font and its glyphs looked at.

#include "manual_clocks.h"
#include "scripted_tracker.h"
#include "ui/main_window.h"

#include <QGlyphRun>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QTest>
#include <QTextLayout>

namespace {

// A piece of text as the window drew it.
struct DrawnText
{
    QString text;
    QFont font;
};

// Keeps the text the window draws and ignores all else.
class TextRecordingEngine : public QPaintEngine
{
public:
    TextRecordingEngine() : QPaintEngine(AllFeatures) { }

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override { }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { }
    void drawPath(const QPainterPath &) override { }
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override { }
    void drawTextItem(const QPointF &, const QTextItem &item) override { drawn.append({ item.text(), item.font() }); }
    Type type() const override { return User; }

    QList<DrawnText> drawn;
};

class TextRecorder : public QPaintDevice
{
public:
    explicit TextRecorder(const QSize &size) : _size(size) { }

    QPaintEngine *paintEngine() const override { return &_engine; }
    const QList<DrawnText> &drawn() const { return _engine.drawn; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        constexpr int Dpi = 96;
        constexpr int Depth = 32;
        switch (metric) {
        case PdmWidth:
            return _size.width();
        case PdmHeight:
            return _size.height();
        case PdmDepth:
            return Depth;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return Dpi;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    QSize _size;
    mutable TextRecordingEngine _engine;
};

// The characters of text that font draws as missing glyphs (none when it shows them all).
QString missingIn(const QString &text, const QFont &font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    QString missing;
    for (int i = 0; i < text.size(); ++i) {
        for (const QGlyphRun &run : line.glyphRuns(i, 1)) {
            if (run.glyphIndexes().contains(0u))
                missing += text.at(i);
        }
    }
    return missing;
}

} // namespace

class WindowGlyphsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyTextShowsItsGlyphs_data();
    void everyTextShowsItsGlyphs();
};

void WindowGlyphsTest::everyTextShowsItsGlyphs_data()
{
    QTest::addColumn<QString>("name");

    QTest::newRow("Arabic") << QStringLiteral("متصفح الويب");
    QTest::newRow("Hebrew") << QStringLiteral("דפדפן אינטרנט");
    QTest::newRow("Cyrillic and Greek") << QStringLiteral("Текстовый редактор Αρχεία");
    QTest::newRow("Chinese and Korean") << QStringLiteral("文件管理器 파일");
    QTest::newRow("Arabic beside Latin and an emoji") << QStringLiteral("Firefox \U0001F98A متصفح");
}

void WindowGlyphsTest::everyTextShowsItsGlyphs()
{
    QFETCH(QString, name);

    ManualClocks clocks;
    ScriptedTracker scripted(clocks);
    MainWindow window(scripted.tracker);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The table too: a finished session gives the name a row.
    scripted.show(app(name));
    clocks.advance(5);
    scripted.show(std::nullopt);
    scripted.show(app(name));
    window.update_display();
    window.update_current_app_display();
    QCoreApplication::processEvents();

    // Where no font on this system has a script, no label can show it.
    const QString unknown = missingIn(name, window.font());
    QVERIFY2(unknown.isEmpty(), qPrintable(QStringLiteral("no font here has %1").arg(unknown)));

    TextRecorder recorder(window.size());
    window.render(&recorder);
    QString drawnOfName;
    for (const DrawnText &piece : recorder.drawn()) {
        const QString missing = missingIn(piece.text, piece.font);
        QVERIFY2(missing.isEmpty(),
                 qPrintable(QStringLiteral("\"%1\" drawn in %2 (%3) lacks glyphs for \"%4\"")
                                    .arg(piece.text, piece.font.family(),
                                         piece.font.italic() ? QStringLiteral("italic") : QStringLiteral("upright"),
                                         missing)));
        drawnOfName += piece.text;
    }
    // The name was drawn at all: the labels, the status line and the table
    // each draw every character of it.
    for (const QChar c : name) {
        if (!c.isSpace())
            QVERIFY2(drawnOfName.count(c) >= 3,
                     qPrintable(QStringLiteral("%1 drawn %2 times").arg(c).arg(drawnOfName.count(c))));
    }
}

QTEST_MAIN(WindowGlyphsTest)
#include "tst_window_glyphs.moc"
