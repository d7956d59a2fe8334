// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "json_writer.h"

#include "local_time.h"

#include <QIODevice>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Large enough that device writes are few, small enough to be no burden.
constexpr size_t BufferSize = 64 * 1024;
constexpr size_t IndentWidth = 2;
// Strings are escaped in slices whose worst case (\u00XX for every code unit,
// and one unit more to keep a surrogate pair together) fits the buffer along
// with the start of its line and its punctuation.
constexpr qsizetype StringSliceLength = 4096;
constexpr size_t MaxEscapedLength = 6;
constexpr size_t LineStartAndPunctuation = 64;
static_assert((StringSliceLength + 1) * MaxEscapedLength + LineStartAndPunctuation <= BufferSize);
// writeIsoTimestamp() output plus the two quotes.
constexpr size_t QuotedTimestampLength = 26 + 2;

// Decimal exponents written in fixed notation; outside them, scientific.
constexpr int FixedExponentMin = -4;
constexpr int FixedExponentMax = 15;

constexpr char32_t ReplacementCharacter = 0xFFFD;

// A line break and the indentation of the first levels, copied in one go.
constexpr size_t FastIndentLevels = 16;
constexpr auto NewlineAndIndent = [] {
    std::array<char, 1 + FastIndentLevels * IndentWidth> text {};
    text[0] = '\n';
    for (size_t i = 1; i < text.size(); ++i)
        text[i] = ' ';
    return text;
}();
// The separator, that line start, a key's quotes and ": ".
static_assert(1 + NewlineAndIndent.size() + 4 <= LineStartAndPunctuation);

char *writeUtf8(char *out, char32_t c)
{
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

char *writeEscapedAscii(char *out, char16_t c)
{
    static constexpr char HexDigits[] = "0123456789abcdef";
    *out++ = '\\';
    switch (c) {
    case u'"': *out++ = '"'; break;
    case u'\\': *out++ = '\\'; break;
    case u'\b': *out++ = 'b'; break;
    case u'\f': *out++ = 'f'; break;
    case u'\n': *out++ = 'n'; break;
    case u'\r': *out++ = 'r'; break;
    case u'\t': *out++ = 't'; break;
    default:
        *out++ = 'u';
        *out++ = '0';
        *out++ = '0';
        *out++ = HexDigits[c >> 4];
        *out++ = HexDigits[c & 0xF];
        break;
    }
    return out;
}

// Escapes and encodes [begin, end) of UTF-16 text; a lone surrogate becomes
// U+FFFD, as QString::toUtf8() does.
bool isPlainAscii(char16_t c)
{
    return c >= 0x20 && c < 0x80 && c != u'"' && c != u'\\';
}

char *writeEscapedUtf8(char *out, const char16_t *begin, const char16_t *end)
{
    for (const char16_t *p = begin; p != end; ++p) {
        const char16_t c = *p;
        if (isPlainAscii(c)) {
            *out++ = static_cast<char>(c);
        } else if (c < 0x80) {
            out = writeEscapedAscii(out, c);
        } else if (QChar::isHighSurrogate(c) && p + 1 != end && QChar::isLowSurrogate(p[1])) {
            out = writeUtf8(out, QChar::surrogateToUcs4(c, p[1]));
            ++p;
        } else if (QChar::isSurrogate(c)) {
            out = writeUtf8(out, ReplacementCharacter);
        } else {
            out = writeUtf8(out, c);
        }
    }
    return out;
}

} // namespace

int formatJsonNumber(double value, char *out)
{
    if (std::isnan(value)) {
        std::memcpy(out, "NaN", 3);
        return 3;
    }
    if (std::isinf(value)) {
        const char *text = value < 0 ? "-Infinity" : "Infinity";
        const auto length = std::strlen(text);
        std::memcpy(out, text, length);
        return static_cast<int>(length);
    }

    // The shortest round-trip digits, as "-d.ddde+XX".
    char scientific[JsonNumberMaxLength];
    const auto [end, ec] = std::to_chars(scientific, scientific + sizeof scientific, value,
                                         std::chars_format::scientific);
    Q_ASSERT(ec == std::errc());

    const char *exponentMark = end - 1;
    while (*exponentMark != 'e')
        --exponentMark;
    int exponent = 0;
    for (const char *p = exponentMark + 2; p != end; ++p)
        exponent = exponent * 10 + (*p - '0');
    if (exponentMark[1] == '-')
        exponent = -exponent;

    if (exponent < FixedExponentMin || exponent > FixedExponentMax) {
        const auto length = static_cast<size_t>(end - scientific);
        std::memcpy(out, scientific, length);
        return static_cast<int>(length);
    }

    // Fixed notation from the same digits: the first one, then the fraction.
    const char *digit = scientific;
    char *o = out;
    if (*digit == '-')
        *o++ = *digit++;
    const char firstDigit = *digit++;
    const char *fraction = *digit == '.' ? digit + 1 : digit;
    const auto fractionLength = static_cast<int>(exponentMark - fraction);

    if (exponent < 0) {
        *o++ = '0';
        *o++ = '.';
        for (int i = -1; i > exponent; --i)
            *o++ = '0';
        *o++ = firstDigit;
        std::memcpy(o, fraction, static_cast<size_t>(fractionLength));
        return static_cast<int>(o + fractionLength - out);
    }

    *o++ = firstDigit;
    const int inInteger = std::min(exponent, fractionLength);
    std::memcpy(o, fraction, static_cast<size_t>(inInteger));
    o += inInteger;
    for (int i = inInteger; i < exponent; ++i)
        *o++ = '0';
    *o++ = '.';
    if (fractionLength > exponent) {
        std::memcpy(o, fraction + exponent, static_cast<size_t>(fractionLength - exponent));
        o += fractionLength - exponent;
    } else {
        *o++ = '0';
    }
    return static_cast<int>(o - out);
}

QByteArray jsonNumber(double value)
{
    char buf[JsonNumberMaxLength];
    return QByteArray(buf, formatJsonNumber(value, buf));
}

JsonWriter::JsonWriter(QIODevice *device)
    : _device(device),
      _buffer(std::make_unique<char[]>(BufferSize)),
      _cursor(_buffer.get()),
      _end(_buffer.get() + BufferSize)
{
}

JsonWriter::~JsonWriter()
{
    flush();
}

void JsonWriter::beginObject()
{
    beginContainer('{', '}');
}

void JsonWriter::endObject()
{
    endContainer('}');
}

void JsonWriter::beginArray()
{
    beginContainer('[', ']');
}

void JsonWriter::endArray()
{
    endContainer(']');
}

void JsonWriter::writeKey(QStringView key)
{
    Q_ASSERT(!_levels.empty() && _levels.back().closer == '}' && !_afterKey);
    if (key.size() <= StringSliceLength) {
        char *out = startLine(quotedSizeBound(key) + 2);
        out = writeQuoted(out, key);
        *out++ = ':';
        *out++ = ' ';
        _cursor = out;
    } else {
        _cursor = startLine(0);
        writeLongQuoted(key);
        append(": ", 2);
    }
    _afterKey = true;
}

void JsonWriter::writeString(QStringView text)
{
    if (text.size() <= StringSliceLength) {
        _cursor = writeQuoted(beginValue(quotedSizeBound(text)), text);
    } else {
        _cursor = beginValue(0);
        writeLongQuoted(text);
    }
}

void JsonWriter::writeNumber(double value)
{
    char *out = beginValue(JsonNumberMaxLength);
    _cursor = out + formatJsonNumber(value, out);
}

void JsonWriter::writeTimestamp(double epochSeconds)
{
    char *out = beginValue(QuotedTimestampLength);
    *out++ = '"';
    out += writeIsoTimestamp(epochSeconds, out);
    *out++ = '"';
    _cursor = out;
}

bool JsonWriter::flush()
{
    // A device may take less than offered; only a write that takes nothing
    // is a failure, and asking again for the rest brings out its reason.
    const char *data = _buffer.get();
    qint64 remaining = _cursor - data;
    while (remaining > 0 && !hasError()) {
        const qint64 written = _device->write(data, remaining);
        if (written <= 0) {
            _error = _device->errorString();
            break;
        }
        data += written;
        remaining -= written;
    }
    // After a failure the output is dropped, so callers need not check each step.
    _cursor = _buffer.get();
    return !hasError();
}

void JsonWriter::beginContainer(char opener, char closer)
{
    char *out = beginValue(1);
    *out++ = opener;
    _cursor = out;
    _levels.push_back({ closer, true });
}

void JsonWriter::endContainer(char closer)
{
    Q_ASSERT(!_levels.empty() && _levels.back().closer == closer && !_afterKey);
    const bool empty = _levels.back().empty;
    _levels.pop_back();
    if (!empty)
        writeNewlineAndIndent(_levels.size());
    append(&closer, 1);
}

char *JsonWriter::beginValue(size_t size)
{
    if (_afterKey) {
        _afterKey = false;
        return reserve(size);
    }
    if (_levels.empty())
        return reserve(size);
    Q_ASSERT(_levels.back().closer == ']');
    return startLine(size);
}

char *JsonWriter::startLine(size_t size)
{
    Level &level = _levels.back();
    const bool separator = !level.empty;
    level.empty = false;
    const size_t width = _levels.size() * IndentWidth;
    if (width >= NewlineAndIndent.size()) {
        if (separator)
            append(",", 1);
        writeNewlineAndIndent(_levels.size());
        return reserve(size);
    }
    // Copying all of the constant is cheaper than measuring out a part of it;
    // the cursor moves past the part that belongs here only.
    char *out = reserve(1 + NewlineAndIndent.size() + size);
    if (separator)
        *out++ = ',';
    std::memcpy(out, NewlineAndIndent.data(), NewlineAndIndent.size());
    return out + 1 + width;
}

void JsonWriter::writeNewlineAndIndent(size_t depth)
{
    const size_t width = depth * IndentWidth;
    if (width < NewlineAndIndent.size()) {
        append(NewlineAndIndent.data(), 1 + width);
        return;
    }
    append("\n", 1);
    for (size_t remaining = width; remaining > 0;) {
        const size_t chunk = std::min(remaining, NewlineAndIndent.size() - 1);
        append(NewlineAndIndent.data() + 1, chunk);
        remaining -= chunk;
    }
}

size_t JsonWriter::quotedSizeBound(QStringView text)
{
    return static_cast<size_t>(text.size()) * MaxEscapedLength + 2;
}

char *JsonWriter::writeQuoted(char *out, QStringView text)
{
    *out++ = '"';
    out = writeEscapedUtf8(out, text.utf16(), text.utf16() + text.size());
    *out++ = '"';
    return out;
}

void JsonWriter::writeLongQuoted(QStringView text)
{
    append("\"", 1);
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p != end) {
        const char16_t *sliceEnd = end - p > StringSliceLength ? p + StringSliceLength : end;
        // Keep a surrogate pair in one slice.
        if (sliceEnd != end && QChar::isHighSurrogate(sliceEnd[-1]))
            ++sliceEnd;
        char *out = reserve(static_cast<size_t>(sliceEnd - p) * MaxEscapedLength);
        _cursor = writeEscapedUtf8(out, p, sliceEnd);
        p = sliceEnd;
    }
    append("\"", 1);
}

char *JsonWriter::reserve(size_t n)
{
    Q_ASSERT(n <= BufferSize);
    if (static_cast<size_t>(_end - _cursor) < n)
        flush();
    return _cursor;
}

void JsonWriter::append(const char *data, size_t size)
{
    while (size > 0) {
        const size_t chunk = std::min(size, BufferSize);
        char *out = reserve(chunk);
        std::memcpy(out, data, chunk);
        _cursor = out + chunk;
        data += chunk;
        size -= chunk;
    }
}
