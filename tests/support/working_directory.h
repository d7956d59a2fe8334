// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDir>
#include <QString>

// Enters a directory for as long as it lives.
class WorkingDirectory
{
public:
    explicit WorkingDirectory(const QString &path) : _previous(QDir::currentPath())
    {
        _entered = QDir::setCurrent(path);
    }
    ~WorkingDirectory() { QDir::setCurrent(_previous); }
    WorkingDirectory(const WorkingDirectory &) = delete;
    WorkingDirectory &operator=(const WorkingDirectory &) = delete;

    bool entered() const { return _entered; }

private:
    QString _previous;
    bool _entered = false;
};
