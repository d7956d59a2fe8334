// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "usage_ledger.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

class AppUsageTracker;

// Why an exported document does not read back as the ledger (its keys in the
// ledger's order, the names, the very doubles it holds and the instants of
// every session), or an empty text when it does.
QString exportMismatch(const QByteArray &text, const std::vector<UsageLedger::Entry> &ledger);

// The ledger an exported document holds, keys in the order written; nothing
// when the text is no such document.
std::optional<std::vector<UsageLedger::Entry>> readExport(const QByteArray &text);
// What the tracker exports now, read back; nothing when the export failed.
std::optional<std::vector<UsageLedger::Entry>> exportedLedger(AppUsageTracker &tracker);
