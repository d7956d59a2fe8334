// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fake_bamf_process.h"

#include "sources/bamf_names.h"

namespace {

// Sends ActiveWindowChanged signals as the BAMF matcher, through the signal calls of the fake
// service it derives from. A single change and a batch build their arguments in the same way; the
// batch collects them all first and hands them over in one call.
const QString ActiveWindowChanged = bamf::ActiveWindowChanged;

QJsonArray changeArguments(const QString &oldPath, const QString &newPath)
{
    using FakeAnswer::argument;
    // Both paths travel as plain strings (s), not as object paths (o).
    return { argument(QStringLiteral("s"), oldPath), argument(QStringLiteral("s"), newPath) };
}

} // namespace

FakeBamfProcess::FakeBamfProcess(PrivateBus &bus) : FakeServiceProcess(bus, bamf::Service)
{ }

bool FakeBamfProcess::emitActiveWindowChanged(const QString &oldPath, const QString &newPath)
{
    return emitSignal(bamf::MatcherPath, bamf::MatcherInterface, ActiveWindowChanged,
                      changeArguments(oldPath, newPath));
}

bool FakeBamfProcess::emitActiveWindowChanges(const QList<std::pair<QString, QString>> &changes)
{
    QList<QJsonArray> argumentLists;
    argumentLists.reserve(changes.size());
    for (const auto &[oldPath, newPath] : changes)
        argumentLists.append(changeArguments(oldPath, newPath));
    return emitSignals(bamf::MatcherPath, bamf::MatcherInterface, ActiveWindowChanged, argumentLists);
}
