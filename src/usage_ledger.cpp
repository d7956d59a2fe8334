// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "usage_ledger.h"

void UsageLedger::addSession(const QString &key, const QString &name, const SessionRecord &record)
{
    auto found = _indexOfKey.constFind(key);
    if (found == _indexOfKey.constEnd()) {
        found = _indexOfKey.insert(key, _entries.size());
        _entries.push_back({ key, UsageRecord {} });
    }
    UsageRecord &usage = _entries[*found].record;
    usage.total_time += record.duration;
    usage.name = name;
    _order.push_back({ quint32(*found), quint32(usage.sessions.size()) });
    usage.sessions.append(record);
}

void UsageLedger::clear()
{
    _entries.clear();
    _order.clear();
    _indexOfKey.clear();
}
