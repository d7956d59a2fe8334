// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "usage_types.h"

#include <QHash>
#include <QString>

#include <vector>

// The finished sessions of one run, per app key, with the keys in the order
// they were first recorded.
class UsageLedger
{
public:
    struct Entry
    {
        QString key;
        UsageRecord record;
    };

    // The record of key, appended as an empty one when the key is new.
    UsageRecord &recordFor(const QString &key);

    const std::vector<Entry> &entries() const { return _entries; }
    void clear();

private:
    std::vector<Entry> _entries;
    QHash<QString, size_t> _indexOfKey;
};
