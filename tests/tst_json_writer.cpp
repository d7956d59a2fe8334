// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The JSON text writer: layout, string escapes, numbers and timestamps, and
// what it does when the device refuses the bytes.

#include "json_writer.h"
#include "time_zone_override.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

using WriteScript = std::function<void(JsonWriter &)>;
// Feeds calls to a JsonWriter and compares the bytes that reach the device. Most tests go through
// written(), which runs a script of calls against a memory buffer and returns the text, while
// tables supply the values and the expected bytes. The random number test has no expected texts;
// it takes each number text apart with decimalForm and checks the rules it must obey. The last
// test uses the writer directly, on a device that refuses every write.
Q_DECLARE_METATYPE(WriteScript)

namespace {

// The writer collects output in a buffer of its own, so flush() has to come before the data is
// read, or the end of the text would be missing. The device is declared first and so outlives the
// writer that points to it.
QByteArray written(const WriteScript &script)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    JsonWriter json(&buffer);
    script(json);
    json.flush();
    return buffer.data();
}

// Writes the number as the whole document, with no container around it.
QByteArray numberText(double value)
{
    return written([value](JsonWriter &json) { json.writeNumber(value); });
}

bool sameDouble(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0; // tells -0.0 from 0.0
}

} // namespace

class JsonWriterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void numbers_data();
    void numbers();
    void randomNumbersAreShortestAndExact();
    void strings_data();
    void strings();
    void stringsLongerThanTheBuffer();
    void layout_data();
    void layout();
    void documentLargerThanTheBuffer();
    void timestamps_data();
    void timestamps();
    void deviceFailureIsReported();
};

void JsonWriterTest::numbers_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("zero") << 0.0 << QByteArray("0.0");
    QTest::newRow("negative zero") << -0.0 << QByteArray("-0.0");
    QTest::newRow("integral") << 5.0 << QByteArray("5.0");
    QTest::newRow("negative integral") << -3.0 << QByteArray("-3.0");
    QTest::newRow("fraction") << 2.25 << QByteArray("2.25");
    QTest::newRow("negative fraction") << -0.5 << QByteArray("-0.5");
    QTest::newRow("0.1 + 0.2") << 0.1 + 0.2 << QByteArray("0.30000000000000004");
    QTest::newRow("one third") << 1.0 / 3.0 << QByteArray("0.3333333333333333");
    QTest::newRow("17 digits above one") << 1.0000000000000002 << QByteArray("1.0000000000000002");
    QTest::newRow("17 digits, exponent 14") << 123456789012345.67 << QByteArray("123456789012345.67");
    QTest::newRow("epoch seconds with micros") << 1700000000.123456 << QByteArray("1700000000.123456");
    QTest::newRow("smallest fixed: 1e-4") << 1e-4 << QByteArray("0.0001");
    QTest::newRow("17 digits, exponent -4") << 0.00012345678901234567 << QByteArray("0.00012345678901234567");
    QTest::newRow("just below 1e-4") << 9.99e-5 << QByteArray("9.99e-05");
    QTest::newRow("1e-5") << 1e-5 << QByteArray("1e-05");
    QTest::newRow("negative 1e-5") << -1e-5 << QByteArray("-1e-05");
    QTest::newRow("largest fixed: 1e15") << 1e15 << QByteArray("1000000000000000.0");
    QTest::newRow("exponent 15, 16 digits") << 9999999999999998.0 << QByteArray("9999999999999998.0");
    QTest::newRow("2^53") << 9007199254740992.0 << QByteArray("9007199254740992.0");
    QTest::newRow("1e16") << 1e16 << QByteArray("1e+16");
    QTest::newRow("1.5e16") << 1.5e16 << QByteArray("1.5e+16");
    QTest::newRow("17 digits, exponent 19") << 12345678901234567890.0 << QByteArray("1.2345678901234567e+19");
    QTest::newRow("three exponent digits") << 1e100 << QByteArray("1e+100");
    QTest::newRow("largest double") << std::numeric_limits<double>::max() << QByteArray("1.7976931348623157e+308");
    QTest::newRow("smallest normal") << std::numeric_limits<double>::min() << QByteArray("2.2250738585072014e-308");
    QTest::newRow("smallest subnormal") << std::numeric_limits<double>::denorm_min() << QByteArray("5e-324");
}

void JsonWriterTest::numbers()
{
    QFETCH(double, value);
    QFETCH(QByteArray, expected);

    QCOMPARE(numberText(value), expected);

    // Shortest, and still exactly the same double when read back.
    const double readBack = std::strtod(expected.constData(), nullptr);
    QVERIFY2(sameDouble(readBack, value), expected.constData());
}

namespace {

// The significant digits of a number text and the decimal exponent of the
// first of them, read off the text itself.
struct DecimalForm
{
    // Without sign, point, leading zeros or trailing zeros, so its size is the number of
    // significant digits.
    QByteArray digits;
    int exponent = 0;
    bool scientific = false;
};

// Works from the text alone, so that the checks don't rely on the writer's own idea of the
// exponent. "0.00012" gives digits 12 and exponent -4; "1.5e+16" gives digits 15 and exponent 16.
DecimalForm decimalForm(QByteArray text)
{
    DecimalForm form;
    if (text.startsWith('-'))
        text.remove(0, 1);
    const qsizetype e = text.indexOf('e');
    form.scientific = e >= 0;
    QByteArray mantissa = form.scientific ? text.left(e) : text;
    // Without a point, as in "1e+16", it is taken to stand after the last digit; the remove() that
    // follows then lies past the end and changes nothing.
    const qsizetype point = mantissa.contains('.') ? mantissa.indexOf('.') : mantissa.size();
    mantissa.remove(point, 1);
    qsizetype first = 0;
    // Stops at the last digit, so a text of zeros keeps one of them.
    while (first < mantissa.size() - 1 && mantissa[first] == '0')
        ++first;
    // The number of digits before the point, less the leading zeros and one. For "0.00012" the
    // point is at 1 and four zeros are skipped, so 1 - 4 - 1 = -4. In scientific notation the
    // written exponent is added.
    form.exponent = int(point - first - 1) + (form.scientific ? text.mid(e + 1).toInt() : 0);
    form.digits = mantissa.mid(first);
    // Trailing zeros carry no precision: "1000000000000000.0" has one significant digit.
    while (form.digits.size() > 1 && form.digits.endsWith('0'))
        form.digits.chop(1);
    return form;
}

} // namespace

void JsonWriterTest::randomNumbersAreShortestAndExact()
{
    constexpr int Samples = 100000;
    // A fixed seed gives the same samples on every run, so a failure can be reproduced.
    constexpr quint32 Seed = 20240331;
    constexpr int ShorterTextLength = 64;
    QRandomGenerator random(Seed);
    for (int i = 0; i < Samples; ++i) {
        // Every other sample any bit pattern, so all exponents turn up; the
        // rest around the edges of fixed notation.
        double value = 0;
        if (i % 2 == 0) {
            const quint64 bits = random.generate64();
            std::memcpy(&value, &bits, sizeof value);
        } else {
            // The factor is below 1 and the power runs from -7 to 18, as the upper bound of
            // bounded() is exclusive. That puts samples on both sides of 1e-4 and of 1e16.
            value = random.generateDouble() * std::pow(10.0, random.bounded(-7, 19));
        }
        // Some bit patterns are infinities or NaN, which JSON has no number for. Zero has no first
        // significant digit to take an exponent from; the table covers it.
        if (!std::isfinite(value) || value == 0)
            continue;

        const QByteArray text = numberText(value);
        QVERIFY2(sameDouble(std::strtod(text.constData(), nullptr), value), text.constData());

        const DecimalForm form = decimalForm(text);
        const bool fixedRange = form.exponent >= -4 && form.exponent <= 15;
        // Checks both directions at once: fixed notation inside the range and scientific outside
        // it.
        QVERIFY2(form.scientific != fixedRange, text.constData());

        // One significant digit fewer no longer reads back as the same double.
        if (form.digits.size() > 1) {
            char shorter[ShorterTextLength];
            // The precision of %e counts the digits after the first one, so 16 digits less one
            // gives 15, written with precision 14. At most 16 digits are asked for, so even a
            // negative number with a three-digit exponent takes 23 characters and fits the array.
            std::snprintf(shorter, sizeof shorter, "%.*e", int(form.digits.size()) - 2, value);
            QVERIFY2(std::strtod(shorter, nullptr) != value, text.constData());
        }
    }
}

void JsonWriterTest::strings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty") << QString() << QByteArray(R"("")");
    QTest::newRow("plain") << QStringLiteral("/usr/share/applications/org.gnome.Terminal.desktop")
                           << QByteArray(R"("/usr/share/applications/org.gnome.Terminal.desktop")");
    QTest::newRow("quote and backslash") << QStringLiteral(R"(say "hi" C:\tmp)")
                                         << QByteArray(R"("say \"hi\" C:\\tmp")");
    QTest::newRow("short escapes") << QStringLiteral("a\bb\fc\nd\re\tf") << QByteArray(R"("a\bb\fc\nd\re\tf")");
    QTest::newRow("other control characters") << QString::fromUtf16(u"\u0000\u0001\u000b\u001b\u001f", 5)
                                              << QByteArray(R"("\u0000\u0001\u000b\u001b\u001f")");
    QTest::newRow("printable ASCII edges") << QStringLiteral(" /~\x7f") << QByteArray("\" /~\x7f\"");
    QTest::newRow("Chinese") << QStringLiteral("文本编辑器") << QByteArray("\"文本编辑器\"");
    QTest::newRow("two-byte UTF-8") << QStringLiteral("Café ß") << QByteArray("\"Café ß\"");
    QTest::newRow("outside the BMP") << QStringLiteral("📱 app") << QByteArray("\"📱 app\"");
    QTest::newRow("lone high surrogate") << QString::fromUtf16(u"a\xd83d"
                                                               "b",
                                                               3)
                                         << QByteArray("\"a\xef\xbf\xbd"
                                                       "b\"");
    QTest::newRow("lone low surrogate at the end")
            << QString::fromUtf16(u"a\xdcf1", 2) << QByteArray("\"a\xef\xbf\xbd\"");
}

void JsonWriterTest::strings()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);

    QCOMPARE(written([&text](JsonWriter &json) { json.writeString(text); }), expected);
}

void JsonWriterTest::stringsLongerThanTheBuffer()
{
    // Long enough to pass through the buffer several times, with escapes and
    // surrogate pairs falling on every kind of boundary.
    QString text;
    QByteArray expected = "\"";
    for (int i = 0; i < 30000; ++i) {
        text += QStringLiteral("\x01😀a\"界");
        expected += "\\u0001😀a\\\"界";
    }
    expected += '"';

    QCOMPARE(written([&text](JsonWriter &json) { json.writeString(text); }), expected);
}

void JsonWriterTest::layout_data()
{
    QTest::addColumn<WriteScript>("script");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty object") << WriteScript([](JsonWriter &json) {
        json.beginObject();
        json.endObject();
    }) << QByteArray("{}");

    QTest::newRow("empty containers as values") << WriteScript([](JsonWriter &json) {
        json.beginObject();
        json.writeKey(u"object");
        json.beginObject();
        json.endObject();
        json.writeKey(u"array");
        json.beginArray();
        json.endArray();
        json.endObject();
    })
                                                << QByteArray("{\n"
                                                              "  \"object\": {},\n"
                                                              "  \"array\": []\n"
                                                              "}");

    QTest::newRow("members keep the order written") << WriteScript([](JsonWriter &json) {
        json.beginObject();
        json.writeKey(u"z");
        json.writeNumber(1);
        json.writeKey(u"a");
        json.writeString(u"x");
        json.writeKey(u"m");
        json.writeNumber(2.5);
        json.endObject();
    })
                                                    << QByteArray("{\n"
                                                                  "  \"z\": 1.0,\n"
                                                                  "  \"a\": \"x\",\n"
                                                                  "  \"m\": 2.5\n"
                                                                  "}");

    QTest::newRow("nesting") << WriteScript([](JsonWriter &json) {
        json.beginObject();
        json.writeKey(u"list");
        json.beginArray();
        json.beginObject();
        json.writeKey(u"n");
        json.writeNumber(1);
        json.endObject();
        json.beginArray();
        json.endArray();
        json.writeString(u"s");
        json.beginArray();
        json.writeNumber(-2);
        json.endArray();
        json.endArray();
        json.writeKey(u"last");
        json.writeNumber(0);
        json.endObject();
    })
                             << QByteArray("{\n"
                                           "  \"list\": [\n"
                                           "    {\n"
                                           "      \"n\": 1.0\n"
                                           "    },\n"
                                           "    [],\n"
                                           "    \"s\",\n"
                                           "    [\n"
                                           "      -2.0\n"
                                           "    ]\n"
                                           "  ],\n"
                                           "  \"last\": 0.0\n"
                                           "}");

    QTest::newRow("keys are escaped like strings") << WriteScript([](JsonWriter &json) {
        json.beginObject();
        json.writeKey(u"a\"b\\c\n名");
        json.writeNumber(1);
        json.endObject();
    })
                                                   << QByteArray("{\n"
                                                                 "  \"a\\\"b\\\\c\\n名\": 1.0\n"
                                                                 "}");
}

void JsonWriterTest::layout()
{
    QFETCH(WriteScript, script);
    QFETCH(QByteArray, expected);

    QCOMPARE(written(script), expected);
}

void JsonWriterTest::documentLargerThanTheBuffer()
{
    // Makes a document of about one megabyte. Being constexpr, the count can be used in the lambda
    // without a capture.
    constexpr int Elements = 40000;
    const QByteArray document = written([](JsonWriter &json) {
        json.beginArray();
        for (int i = 0; i < Elements; ++i) {
            json.beginObject();
            json.writeKey(u"i");
            json.writeNumber(i);
            json.endObject();
        }
        json.endArray();
    });

    QByteArray expected = "[";
    for (int i = 0; i < Elements; ++i) {
        // The line break before the first element has no comma, as commas separate elements and
        // don't end them.
        expected += i == 0 ? "\n" : ",\n";
        expected += "  {\n    \"i\": " + QByteArray::number(i) + ".0\n  }";
    }
    expected += "\n]";
    // Sizes first: if bytes were lost or doubled between two flushes, this tells by how many.
    QCOMPARE(document.size(), expected.size());
    QCOMPARE(document, expected);
}

void JsonWriterTest::timestamps_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<double>("epochSeconds");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("UTC") << QByteArray("UTC") << 1700000000.25 << QByteArray("2023-11-14T22:13:20.250000");
    QTest::newRow("Shanghai") << QByteArray("Asia/Shanghai") << 1700000000.25
                              << QByteArray("2023-11-15T06:13:20.250000");
    QTest::newRow("one microsecond") << QByteArray("UTC") << 1700000000.000001
                                     << QByteArray("2023-11-14T22:13:20.000001");
    QTest::newRow("rounds down to no fraction")
            << QByteArray("UTC") << 1700000000.0000004 << QByteArray("2023-11-14T22:13:20");
    QTest::newRow("rounds up into the next second")
            << QByteArray("UTC") << 1700000000.9999996 << QByteArray("2023-11-14T22:13:21");
    QTest::newRow("Berlin, last second of winter time")
            << QByteArray("Europe/Berlin") << 1711846799.999999 << QByteArray("2024-03-31T01:59:59.999999");
    QTest::newRow("Berlin, first second of summer time")
            << QByteArray("Europe/Berlin") << 1711846800.0 << QByteArray("2024-03-31T03:00:00");
    QTest::newRow("Berlin, rounding carries into summer time")
            << QByteArray("Europe/Berlin") << 1711846799.9999996 << QByteArray("2024-03-31T03:00:00");
    QTest::newRow("Berlin, last half second of summer time")
            << QByteArray("Europe/Berlin") << 1729990799.5 << QByteArray("2024-10-27T02:59:59.500000");
    QTest::newRow("Berlin, the repeated hour")
            << QByteArray("Europe/Berlin") << 1729990800.5 << QByteArray("2024-10-27T02:00:00.500000");
    QTest::newRow("New York, before the change")
            << QByteArray("America/New_York") << 1710053999.0 << QByteArray("2024-03-10T01:59:59");
    QTest::newRow("New York, after the change")
            << QByteArray("America/New_York") << 1710054000.0 << QByteArray("2024-03-10T03:00:00");
}

void JsonWriterTest::timestamps()
{
    QFETCH(QByteArray, zone);
    QFETCH(double, epochSeconds);
    QFETCH(QByteArray, expected);

    const TimeZoneOverride timeZone(zone);
    QCOMPARE(written([epochSeconds](JsonWriter &json) { json.writeTimestamp(epochSeconds); }), '"' + expected + '"');
}

void JsonWriterTest::deviceFailureIsReported()
{
    // Every write to /dev/full fails as a full disk does.
    QFile full(QStringLiteral("/dev/full"));
    // Unbuffered, so that the writer sees each failure at once; a buffering QFile could accept the
    // bytes and fail later. The device doesn't exist on every system, hence the skip.
    if (!full.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        QSKIP("no /dev/full here");

    JsonWriter json(&full);
    json.beginArray();
    const QString chunk(1000, QLatin1Char('x'));
    // Up to 4 MB, but the loop ends at the first error reported.
    for (int i = 0; i < 4000 && json.errorString().isEmpty(); ++i)
        json.writeString(chunk);
    // Far more than the buffer holds: the failure shows before the end.
    QVERIFY(!json.errorString().isEmpty());
    // Closing the array after the failure must do no harm, and the error must stay: flush() still
    // returns false and the message is still there.
    json.endArray();
    QVERIFY(!json.flush());
    QVERIFY(!json.errorString().isEmpty());
}

// No display is needed here either, as the writer is tested with QCoreApplication alone.
QTEST_GUILESS_MAIN(JsonWriterTest)
#include "tst_json_writer.moc"
