// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "bus_call.h"
#include "usage_types.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

// How the console line of a window change that could not be resolved begins.
inline const QString ChangeFailedPrefix = QStringLiteral("处理窗口变化时出错: ");

// Finds the application one window belongs to by asking the BAMF daemon, in
// the ways its versions answer, then that application's name and desktop
// file, with a console line for each step. It sends its calls through the
// window source, which drops the answers of a change no longer resolved.
class ApplicationLookup
{
public:
    // Sends one call to the daemon; handler gets its answer.
    using Call = std::function<void(const QString &path, const QString &interface, const QString &member,
                                    buscall::Handler handler)>;
    // The application found, std::nullopt when there is none.
    using Found = std::function<void(const std::optional<AppInfo> &app)>;
    // A call went unanswered.
    using Unanswered = std::function<void()>;

    ApplicationLookup(Call call, Found found, Unanswered unanswered);

    // Looks up the application of windowPath, a valid object path; ends in
    // exactly one of found or unanswered.
    void start(const QString &windowPath);

private:
    void _findApplication(std::size_t lookup);
    void _readApplication(const QString &appPath);

    Call _call;
    Found _found;
    Unanswered _unanswered;
    QString _windowPath;
};
