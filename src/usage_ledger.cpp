// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "usage_ledger.h"

// Keeps records in a vector in first-use order and finds them by key through a hash of indexes, so
// both containers must change together.
UsageRecord &UsageLedger::recordFor(const QString &key)
{
    const auto found = _indexOfKey.constFind(key);
    if (found != _indexOfKey.constEnd())
        return _entries[*found].record;
    _indexOfKey.insert(key, _entries.size());
    _entries.push_back({ key, UsageRecord {} });
    return _entries.back().record;
}

void UsageLedger::clear()
{
    _entries.clear();
    _indexOfKey.clear();
}
