// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

class QIODevice;

// Room formatJsonNumber() needs: the longest shortest form of a double
// ("-2.2250738585072014e-308") with space to spare.
constexpr int JsonNumberMaxLength = 32;

// value in the shortest decimal form that reads back to the same double:
// fixed notation ("5.0", "0.0001") while the decimal exponent is -4..15,
// scientific otherwise ("1e-05", "1.5e+16"); NaN, Infinity and -Infinity for
// the values JSON has no number for. Writes into out, which must hold
// JsonNumberMaxLength bytes, and returns the length.
int formatJsonNumber(double value, char *out);
QByteArray jsonNumber(double value);

// Writes indented JSON text (two spaces a level, members in the order
// written) straight into a device. Output goes through a fixed buffer of its
// own, so a document of any size costs only that much memory; a failed
// device write stops all further output and is reported by hasError().
//
// Calls must nest properly: writeKey() before every value inside an object,
// none inside an array.
class JsonWriter
{
public:
    explicit JsonWriter(QIODevice *device);
    ~JsonWriter();
    JsonWriter(const JsonWriter &) = delete;
    JsonWriter &operator=(const JsonWriter &) = delete;

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    void writeKey(QStringView key);
    void writeString(QStringView text);
    void writeNumber(double value);
    // A local date-time string for the wall-clock instant, see writeIsoTimestamp().
    void writeTimestamp(double epochSeconds);

    // Hands what is still buffered to the device; false when any write failed.
    bool flush();
    bool hasError() const { return !_error.isEmpty(); }
    QString errorString() const { return _error; }

private:
    struct Level
    {
        char closer;
        bool empty;
    };

    void beginContainer(char opener, char closer);
    void endContainer(char closer);
    // Put what goes before a value (nothing after a key or at the top level;
    // the separator, a line break and the indentation inside a container)
    // and make room for `size` bytes more; return where the value goes.
    char *beginValue(size_t size);
    char *startLine(size_t size);
    void writeNewlineAndIndent(size_t depth);
    // Strings up to a slice go in one piece, longer ones slice by slice.
    static size_t quotedSizeBound(QStringView text);
    static char *writeQuoted(char *out, QStringView text);
    void writeLongQuoted(QStringView text);

    // Room for n more bytes (n at most the buffer size) at the cursor,
    // flushing first if needed; the caller moves the cursor past what it wrote.
    char *reserve(size_t n);
    void append(const char *data, size_t size);

    QIODevice *_device;
    std::unique_ptr<char[]> _buffer;
    char *_cursor;
    char *_end;
    std::vector<Level> _levels;
    bool _afterKey = false;
    QString _error;
};
