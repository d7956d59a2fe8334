// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "json_writer.h"

#include "local_timestamp_writer.h"
#include "number_format.h"

#include <QFileDevice>
#include <QIODevice>

#include <algorithm>
#include <array>
#include <cstring>
#include <fcntl.h>

namespace {

// Large enough that device writes are few, small enough to be no burden.
constexpr size_t BufferSize = 1024 * 1024;
constexpr int IndentWidth = 2;
// Bytes handed to a file between two starts of its write-back.
constexpr qint64 WriteBackStride = 8 * 1024 * 1024;
// Spaces written in one copy at the start of a line: as deep as an export goes, and more.
constexpr size_t IndentBlock = 32;

// What LocalTimestampWriter::writeIsoTimestamp() may write, and its quotes.
constexpr size_t QuotedTimestampMaxLength = IsoTimestampMaxLength + 2;
// The most one UTF-16 unit of a string becomes: \u00XX; a surrogate pair
// takes two units for its four bytes.
constexpr size_t UnitMaxLength = 6;
// Units of a string given room at once: a pair that starts the last of them
// takes its second unit along, in less room than two units are given.
constexpr qsizetype QuotedStretchUnits = 1024;

// c is a quote, a backslash or a control character.
char *writeEscaped(char *out, char c)
{
    static constexpr char HexDigits[] = "0123456789abcdef";
    *out++ = '\\';
    switch (c) {
    case '"':
        *out++ = '"';
        break;
    case '\\':
        *out++ = '\\';
        break;
    case '\b':
        *out++ = 'b';
        break;
    case '\f':
        *out++ = 'f';
        break;
    case '\n':
        *out++ = 'n';
        break;
    case '\r':
        *out++ = 'r';
        break;
    case '\t':
        *out++ = 't';
        break;
    default:
        out = std::copy_n("u00", 3, out);
        *out++ = HexDigits[c >> 4];
        *out++ = HexDigits[c & 0xF];
    }
    return out;
}

} // namespace

// Inline: _room() runs for every piece and for every character of a string.
inline char *JsonWriter::_room(size_t size)
{
    if (static_cast<size_t>(_buffer.get() + BufferSize - _cursor) < size)
        flush();
    return _cursor;
}

inline void JsonWriter::_put(char c)
{
    *_room(1) = c;
    ++_cursor;
}

JsonWriter::JsonWriter(QIODevice *device)
    : _device(device),
      // Left uninitialized: every byte is written before it is read.
      _buffer(new char[BufferSize]), _cursor(_buffer.get())
{ }

void JsonWriter::beginObject()
{
    _open('{');
}

void JsonWriter::endObject()
{
    _close('}');
}

void JsonWriter::beginArray()
{
    _open('[');
}

void JsonWriter::endArray()
{
    _close(']');
}

void JsonWriter::writeKey(QStringView key)
{
    _beginItem();
    _writeQuoted(key);
    _cursor = std::copy_n(": ", 2, _room(2));
    _afterKey = true;
}

void JsonWriter::writeString(QStringView text)
{
    _beginValue();
    _writeQuoted(text);
}

void JsonWriter::writeNumber(double value)
{
    _beginValue();
    char *const out = _room(ShortestDecimalMaxLength);
    _cursor = out + writeShortestDecimal(value, out);
}

void JsonWriter::writeTimestamp(double epochSeconds)
{
    _beginValue();
    char *out = _room(QuotedTimestampMaxLength);
    *out++ = '"';
    out += _timestamps.writeIsoTimestamp(epochSeconds, out);
    *out++ = '"';
    _cursor = out;
}

bool JsonWriter::flush()
{
    // A device may take less than offered; only a write that takes nothing
    // is a failure, and asking again for the rest brings out its reason.
    const char *data = _buffer.get();
    qint64 remaining = _cursor - data;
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
    _cursor = _buffer.get();
    _startWriteBack();
    return _error.isEmpty();
}

void JsonWriter::_startWriteBack()
{
    auto *file = qobject_cast<QFileDevice *>(_device);
    const int descriptor = file ? file->handle() : -1;
    if (descriptor < 0 || !_error.isEmpty())
        return;
    const qint64 end = file->pos();
    if (end - _writtenBack < WriteBackStride)
        return;
    // Not waited for: the disk takes what is written while the rest is formatted.
    ::sync_file_range(descriptor, _writtenBack, end - _writtenBack, SYNC_FILE_RANGE_WRITE);
    _writtenBack = end;
}

void JsonWriter::_open(char bracket)
{
    _beginValue();
    _put(bracket);
    ++_depth;
    _empty = true;
}

void JsonWriter::_close(char bracket)
{
    --_depth;
    if (!_empty)
        _newLine(false);
    _put(bracket);
    _empty = false;
}

void JsonWriter::_beginValue()
{
    if (_afterKey)
        _afterKey = false;
    else if (_depth > 0)
        _beginItem();
}

void JsonWriter::_beginItem()
{
    _newLine(!_empty);
    _empty = false;
}

void JsonWriter::_newLine(bool withSeparator)
{
    // A block of spaces is copied whole, however deep the line; only what the
    // indentation needs is kept, and deeper lines fill the rest.
    static constexpr std::array<char, IndentBlock> Spaces = [] {
        std::array<char, IndentBlock> spaces {};
        for (char &space : spaces)
            space = ' ';
        return spaces;
    }();
    const auto indent = static_cast<size_t>(_depth * IndentWidth);
    char *out = _room(2 + std::max(indent, IndentBlock));
    if (withSeparator)
        *out++ = ',';
    *out++ = '\n';
    std::memcpy(out, Spaces.data(), IndentBlock);
    if (indent > IndentBlock)
        std::fill(out + IndentBlock, out + indent, ' ');
    _cursor = out + indent;
}

void JsonWriter::_writeQuoted(QStringView text)
{
    _put('"');
    // Room is made for a stretch of units at a time, for the most each may
    // become, rather than unit by unit.
    const QChar *p = text.begin();
    while (p != text.end()) {
        const qsizetype stretch = std::min<qsizetype>(text.end() - p, QuotedStretchUnits);
        char *out = _room(size_t(stretch) * UnitMaxLength);
        for (const QChar *const stretchEnd = p + stretch; p < stretchEnd; ++p) {
            const char16_t c = p->unicode();
            if (c >= 0x80) {
                // A surrogate pair is one character; a lone surrogate becomes U+FFFD.
                const qsizetype units = p->isHighSurrogate() && p + 1 != text.end() && p[1].isLowSurrogate() ? 2 : 1;
                out = _encoder.appendToBuffer(out, QStringView(p, units));
                p += units - 1;
            } else if (c < ' ' || c == u'"' || c == u'\\') {
                out = writeEscaped(out, static_cast<char>(c));
            } else {
                *out++ = static_cast<char>(c);
            }
        }
        _cursor = out;
    }
    _put('"');
}
