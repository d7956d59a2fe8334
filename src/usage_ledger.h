// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "usage_types.h"

#include <QHash>
#include <QString>

#include <vector>

// The finished sessions of one run, per app key, with the keys in the order
// they were first recorded, and where each session sits in the order they ended.
class UsageLedger
{
public:
    struct Entry
    {
        QString key;
        UsageRecord record;
    };

    // Where a finished session is kept: its entry, and its index among that
    // entry's sessions. One is kept for every session, so it is small: no run
    // comes near four thousand million of either.
    struct Place
    {
        quint32 entry = 0;
        quint32 session = 0;
    };

    // Adds record to key's entry, appended as a new one when the key is new;
    // name becomes the entry's name.
    void addSession(const QString &key, const QString &name, const SessionRecord &record);

    const std::vector<Entry> &entries() const { return _entries; }
    // Every finished session, in the order they ended.
    const std::vector<Place> &sessionsInOrder() const { return _order; }
    void clear();

private:
    std::vector<Entry> _entries;
    std::vector<Place> _order;
    QHash<QString, size_t> _indexOfKey;
};
