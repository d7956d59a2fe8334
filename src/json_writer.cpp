// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "json_writer.h"

#include "local_time.h"

#include <QIODevice>

#include <algorithm>
#include <charconv>

namespace {

// Large enough that device writes are few, small enough to be no burden.
constexpr size_t BufferSize = 64 * 1024;
constexpr int IndentWidth = 2;
// The document nests five deep.
constexpr int MaxDepth = 8;
// The separator, the line break and the indentation of the deepest line; a
// line start takes what it needs of it.
constexpr char LineStart[] = ",\n                ";
static_assert(sizeof LineStart == 2 + MaxDepth * IndentWidth + 1);

// Decimal exponents written in fixed notation; outside them, scientific.
constexpr int FixedExponentMin = -4;
constexpr int FixedExponentMax = 15;
// Room for the longest number text ("-2.2250738585072014e-308",
// "-0.00012345678901234567") with ".0" and space to spare.
constexpr int NumberMaxLength = 32;
// What writeIsoTimestamp() may write.
constexpr int TimestampMaxLength = 26;

void appendEscaped(std::string &out, char c)
{
    static constexpr char HexDigits[] = "0123456789abcdef";
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
        if (c < ' ') {
            out += "\\u00";
            out += HexDigits[c >> 4];
            out += HexDigits[c & 0xF];
        } else {
            out += c;
        }
    }
}

} // namespace

JsonWriter::JsonWriter(QIODevice *device)
    : _device(device)
{
}

void JsonWriter::beginObject()
{
    open('{');
}

void JsonWriter::endObject()
{
    close('}');
}

void JsonWriter::beginArray()
{
    open('[');
}

void JsonWriter::endArray()
{
    close(']');
}

void JsonWriter::writeKey(QStringView key)
{
    beginItem();
    writeQuoted(key);
    _buffer += ": ";
    _afterKey = true;
}

void JsonWriter::writeString(QStringView text)
{
    beginValue();
    writeQuoted(text);
}

void JsonWriter::writeNumber(double value)
{
    beginValue();
    // The shortest digits that read back as the same double, "d.ddde+XX";
    // the exponent of the first one decides the notation.
    char text[NumberMaxLength];
    char *const end = text + NumberMaxLength;
    char *last = std::to_chars(text, end, value, std::chars_format::scientific).ptr;
    const char *exponentSign = std::find(text, last, 'e') + 1;
    int exponent = 0;
    std::from_chars(exponentSign + (*exponentSign == '+' ? 1 : 0), last, exponent);
    if (exponent >= FixedExponentMin && exponent <= FixedExponentMax) {
        last = std::to_chars(text, end, value, std::chars_format::fixed).ptr;
        if (std::find(text, last, '.') == last) {
            *last++ = '.';
            *last++ = '0';
        }
    }
    _buffer.append(text, static_cast<size_t>(last - text));
}

void JsonWriter::writeTimestamp(double epochSeconds)
{
    beginValue();
    char text[1 + TimestampMaxLength + 1];
    char *const last = text + 1 + writeIsoTimestamp(epochSeconds, text + 1);
    text[0] = '"';
    *last = '"';
    _buffer.append(text, static_cast<size_t>(last + 1 - text));
}

bool JsonWriter::flush()
{
    // A device may take less than offered; only a write that takes nothing
    // is a failure, and asking again for the rest brings out its reason.
    const char *data = _buffer.data();
    auto remaining = static_cast<qint64>(_buffer.size());
    while (remaining > 0 && _error.isEmpty()) {
        const qint64 written = _device->write(data, remaining);
        if (written <= 0) {
            _error = _device->errorString();
        } else {
            data += written;
            remaining -= written;
        }
    }
    // After a failure the output is dropped, so callers need not check each step.
    _buffer.clear();
    return _error.isEmpty();
}

void JsonWriter::open(char bracket)
{
    beginValue();
    _buffer += bracket;
    ++_depth;
    _empty = true;
}

void JsonWriter::close(char bracket)
{
    --_depth;
    if (!_empty)
        newLine(false);
    _buffer += bracket;
    _empty = false;
}

void JsonWriter::beginValue()
{
    if (_afterKey)
        _afterKey = false;
    else if (_depth > 0)
        beginItem();
}

void JsonWriter::beginItem()
{
    if (_buffer.size() >= BufferSize)
        flush();
    newLine(!_empty);
    _empty = false;
}

void JsonWriter::newLine(bool withSeparator)
{
    Q_ASSERT(_depth <= MaxDepth);
    const int skip = withSeparator ? 0 : 1;
    _buffer.append(LineStart + skip, static_cast<size_t>(2 - skip + _depth * IndentWidth));
}

void JsonWriter::writeQuoted(QStringView text)
{
    _buffer += '"';
    for (const QChar *p = text.begin(); p != text.end();) {
        if (p->unicode() < 0x80) {
            appendEscaped(_buffer, static_cast<char>(p->unicode()));
            ++p;
            continue;
        }
        // Nothing beyond ASCII needs an escape, so it is encoded a run at a time.
        const QChar *ascii = std::find_if(p, text.end(), [](QChar c) { return c.unicode() < 0x80; });
        const size_t used = _buffer.size();
        _buffer.resize(used + static_cast<size_t>(_encoder.requiredSpace(ascii - p)));
        const char *end = _encoder.appendToBuffer(_buffer.data() + used, QStringView(p, ascii));
        _buffer.resize(static_cast<size_t>(end - _buffer.data()));
        p = ascii;
    }
    _buffer += '"';
}
