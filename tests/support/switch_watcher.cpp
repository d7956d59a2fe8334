// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "switch_watcher.h"

#include <QTimer>

SwitchWatcher::SwitchWatcher(AppUsageTracker &tracker, Handler onSwitch) : _onSwitch(std::move(onSwitch))
{
    connect(&tracker, &AppUsageTracker::app_changed, this, [this](const AppInfo &app) {
        _onSwitch(app, _count);
        ++_count;
        if (_loop && _count == _awaited)
            _loop->quit();
    });
}

bool SwitchWatcher::waitFor(size_t count, int timeoutMs)
{
    if (_count < count) {
        QEventLoop loop;
        _loop = &loop;
        _awaited = count;
        // A timer of the wait's own: a single-shot one would outlive the
        // wait until it fires, one for every wait.
        QTimer timeout;
        timeout.setSingleShot(true);
        connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        timeout.start(timeoutMs);
        loop.exec();
        _loop = nullptr;
    }
    return _count == count;
}
