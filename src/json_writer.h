// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "local_timestamp_writer.h"

#include <QString>
#include <QStringConverter>
#include <QStringView>

#include <memory>

class QIODevice;

// Writes indented JSON text (two spaces a level, members in the order
// written) into a device as it goes: the text passes through a fixed buffer,
// so a document of any size costs only that much memory. A failed device
// write drops all further output; flush() and errorString() tell.
//
// Calls must nest properly: writeKey() before every value inside an object,
// none inside an array. Nothing is complete before flush().
class JsonWriter
{
public:
    explicit JsonWriter(QIODevice *device);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    void writeKey(QStringView key);
    void writeString(QStringView text);
    // A finite value in the shortest form that reads back the same, see
    // writeShortestDecimal().
    void writeNumber(double value);
    // The instant as a local date-time string, see LocalTimestampWriter, in
    // the zone in effect when the writer was made.
    void writeTimestamp(double epochSeconds);

    // Hands what is still buffered to the device; false when any write failed.
    bool flush();
    // Empty while every write has succeeded.
    QString errorString() const { return _error; }

private:
    void _open(char bracket);
    void _close(char bracket);
    // Starts a value: on the line of its key, or on a line of its own.
    void _beginValue();
    // Starts the line of the next member or element of the innermost container.
    void _beginItem();
    // A line break and the indentation, after a "," when one is needed.
    void _newLine(bool withSeparator);
    void _writeQuoted(QStringView text);
    void _put(char c);
    // Room for `size` more bytes at the cursor, handing the buffer to the
    // device first if it lacks them; the caller moves the cursor past what it
    // writes there.
    char *_room(size_t size);
    // Into a file, has the disk start on what was handed over, every few
    // megabytes, so that a sync at the end finds most of it written.
    void _startWriteBack();

    QIODevice *_device;
    std::unique_ptr<char[]> _buffer;
    char *_cursor;
    int _depth = 0;
    // The innermost container has nothing in it yet.
    bool _empty = true;
    bool _afterKey = false;
    // Takes one character at a time; stateless, so that a lone surrogate
    // becomes U+FFFD there and then.
    QStringEncoder _encoder { QStringEncoder::Utf8, QStringConverter::Flag::Stateless };
    // Where the file's write-back was last started up to.
    qint64 _writtenBack = 0;
    LocalTimestampWriter _timestamps;
    QString _error;
};
