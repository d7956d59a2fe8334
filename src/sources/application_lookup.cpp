// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "application_lookup.h"

#include "bamf_names.h"
#include "bus_reply.h"
#include "console.h"

#include <array>
#include <memory>
#include <utility>

using namespace busreply;

namespace {

// The ways of asking a window for its application, in the order they are
// tried; the last, Parents, answers with a list.
const std::array<QString, 4> Lookups { bamf::Application, bamf::GetApplication, bamf::LowerCaseApplication,
                                       bamf::Parents };
// Must stay the index of the last entry in Lookups: its branch ends the chain, which keeps
// _findApplication() from asking for an entry past the end.
constexpr std::size_t ParentsLookup = 3;

} // namespace

ApplicationLookup::ApplicationLookup(Call call, Found found, Unanswered unanswered)
    : _call(std::move(call)), _found(std::move(found)), _unanswered(std::move(unanswered))
{ }

// The path is kept because the calls that follow need it and the AppInfo reported at the end
// carries it.
void ApplicationLookup::start(const QString &windowPath)
{
    _windowPath = windowPath;
    _findApplication(0);
}

// Each answer's handler asks the next way, so only one of these calls is out at a time. An error,
// an unreadable answer or an empty path moves on: if Application fails and GetApplication gives an
// empty path, the lower-case one is asked, then Parents.
void ApplicationLookup::_findApplication(std::size_t lookup)
{
    const QString &method = Lookups.at(lookup);
    _call(_windowPath, bamf::ViewInterface, method, [this, lookup, method](const QDBusMessage &reply) {
        // Ends the whole lookup, as a daemon that has stopped would let each further way run into
        // its timeout too.
        if (isUnanswered(reply)) {
            _unanswered();
            return;
        }
        const std::optional<QVariant> argument = firstArgument(reply);
        if (lookup == ParentsLookup) {
            std::optional<Text> path = argument ? readFirstOfStringList(*argument) : std::nullopt;
            if (path && !path->ok()) {
                console::writeLine(QStringLiteral("Parents方法失败: %1").arg(path->error));
                path.reset();
            } else if (path) {
                console::writeLine(QStringLiteral("通过Parents方法获取应用路径: %1").arg(path->value));
            }
            // Nothing is left to try, so a missing path goes on as an empty one, and
            // _readApplication() reports that there is no application.
            _readApplication(path ? path->value : QString());
            return;
        }
        if (argument) {
            const Text path = readString(*argument);
            if (!path.ok()) {
                console::writeLine(QStringLiteral("%1方法失败: %2").arg(method, path.error));
            } else {
                console::writeLine(QStringLiteral("通过%1方法获取应用路径: %2").arg(method, path.value));
                // Only an empty path leads to the next way. "/" counts as an answer and ends the
                // lookup in _readApplication().
                if (!path.value.isEmpty()) {
                    _readApplication(path.value);
                    return;
                }
            }
        }
        _findApplication(lookup + 1);
    });
}

void ApplicationLookup::_readApplication(const QString &appPath)
{
    if (appPath.isEmpty() || appPath == QLatin1String("/")) {
        console::writeLine(QStringLiteral("无法获取应用路径"));
        _found(std::nullopt);
        return;
    }
    if (!isValidObjectPath(appPath)) {
        _found(std::nullopt);
        return;
    }
    // Both are asked at once, in this order, and read once both have answered.
    struct Answers
    {
        std::optional<QDBusMessage> name;
        std::optional<QDBusMessage> desktopFile;
    };
    const auto answers = std::make_shared<Answers>();
    const auto readBoth = [this, answers] {
        if (!answers->name || !answers->desktopFile)
            return;
        if (isUnanswered(*answers->name) || isUnanswered(*answers->desktopFile)) {
            _unanswered();
            return;
        }
        AppInfo app { QStringLiteral("Unknown"), QString(), _windowPath };
        for (const auto &[reply, field] :
             { std::pair { &*answers->name, &app.name }, std::pair { &*answers->desktopFile, &app.desktop_file } }) {
            const std::optional<QVariant> argument = firstArgument(*reply);
            if (!argument)
                continue;
            const Text text = readString(*argument);
            if (!text.ok()) {
                console::writeLine(ChangeFailedPrefix + text.error);
                _found(std::nullopt);
                return;
            }
            *field = text.value;
        }
        _found(app);
    };
    _call(appPath, bamf::ViewInterface, bamf::Name, [answers, readBoth](const QDBusMessage &reply) {
        answers->name = reply;
        readBoth();
    });
    _call(appPath, bamf::ApplicationInterface, bamf::DesktopFile, [answers, readBoth](const QDBusMessage &reply) {
        answers->desktopFile = reply;
        readBoth();
    });
}
