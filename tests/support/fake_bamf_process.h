// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "fake_service_process.h"

#include <utility>

// The fake service standing for the BAMF daemon.
class FakeBamfProcess : public FakeServiceProcess
{
public:
    explicit FakeBamfProcess(PrivateBus &bus);

    bool emitActiveWindowChanged(const QString &oldPath, const QString &newPath);
    // (old path, new path) per signal, all in one go.
    bool emitActiveWindowChanges(const QList<std::pair<QString, QString>> &changes);
};
