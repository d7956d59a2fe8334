// SPDX-FileCopyrightText: 2026 Tamsivo developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "chosen_window_source.h"

#include "bamf_names.h"
#include "bamf_source.h"
#include "bus_call.h"
#include "console.h"
#include "gnome_shell_names.h"
#include "gnome_shell_source.h"
#include "kwin_names.h"
#include "kwin_source.h"
#include "wlr_source.h"
#include "x11_source.h"

#include <QDBusReply>

#include <chrono>

namespace {

// The bus's answer to whether BAMF runs or can be started; a bus that
// says nothing this long cannot be relied on to follow the window.
constexpr auto BusQuestionTimeout = std::chrono::milliseconds(2000);

const QString NoDisplayReason = QStringLiteral("没有找到图形会话（DISPLAY与WAYLAND_DISPLAY都未设置）；");

} // namespace

DisplaySession displaySessionOf(const QProcessEnvironment &environment)
{
    if (!environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()
        || environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland"))
        return DisplaySession::Wayland;
    if (!environment.value(QStringLiteral("DISPLAY")).isEmpty())
        return DisplaySession::X11;
    return DisplaySession::None;
}

ChosenWindowSource::ChosenWindowSource(DisplaySession session, const QDBusConnection &bus,
                                       const DesktopFiles &desktopFiles, Clocks clocks, QObject *parent)
    : WindowSource(parent), _session(session), _bus(bus), _desktop_files(desktopFiles), _clocks(std::move(clocks))
{ }

ChosenWindowSource::~ChosenWindowSource() = default;

void ChosenWindowSource::start()
{
    if (_chosen) {
        _chosen->start();
        return;
    }
    if (_choosing)
        return;
    switch (_session) {
    case DisplaySession::Wayland:
        _choose_on_wayland();
        return;
    case DisplaySession::X11:
        _choose_on_x11();
        return;
    case DisplaySession::None:
        _use(Way::Bamf);
        return;
    }
}

void ChosenWindowSource::request_active_app()
{
    if (_chosen)
        _chosen->request_active_app();
}

void ChosenWindowSource::_choose_on_x11()
{
    // The X server is there whatever the bus does.
    if (!_bus.isConnected()) {
        _use(Way::X11);
        return;
    }
    _choosing = true;
    buscall::send(_bus, buscall::nameOwner(bamf::Service), BusQuestionTimeout, this, [this](const QDBusMessage &owner) {
        if (QDBusReply<QString>(owner).isValid()) {
            _use(Way::Bamf);
            return;
        }
        buscall::send(_bus, buscall::activatableNames(), BusQuestionTimeout, this, [this](const QDBusMessage &names) {
            _use(buscall::lists(names, bamf::Service) ? Way::Bamf : Way::X11);
        });
    });
}

void ChosenWindowSource::_choose_on_wayland()
{
    // Plasma's compositor tells only scripts it runs, GNOME's only its
    // extensions; the others that tell anyone offer the wlroots toplevel list.
    if (!_bus.isConnected()) {
        _use(Way::Wlr);
        return;
    }
    _choosing = true;
    buscall::send(_bus, buscall::nameOwner(kwin::Service), BusQuestionTimeout, this, [this](const QDBusMessage &kwin) {
        if (QDBusReply<QString>(kwin).isValid()) {
            _use(Way::KWin);
            return;
        }
        buscall::send(_bus, buscall::nameOwner(gnomeshell::ShellService), BusQuestionTimeout, this,
                      [this](const QDBusMessage &shell) {
                          _use(QDBusReply<QString>(shell).isValid() ? Way::GnomeShell : Way::Wlr);
                      });
    });
}

void ChosenWindowSource::_use(Way way)
{
    _choosing = false;
    switch (way) {
    case Way::Bamf:
        console::writeLine(QStringLiteral("活动窗口来源: BAMF"));
        _chosen = std::make_unique<BamfSource>(_bus, _clocks);
        break;
    case Way::X11:
        console::writeLine(QStringLiteral("活动窗口来源: X11 (_NET_ACTIVE_WINDOW)"));
        _chosen = std::make_unique<X11Source>(_desktop_files, _clocks);
        break;
    case Way::KWin:
        console::writeLine(QStringLiteral("活动窗口来源: KWin (KDE Plasma)"));
        _chosen = std::make_unique<KWinSource>(_bus, _desktop_files, _clocks);
        break;
    case Way::GnomeShell:
        console::writeLine(QStringLiteral("活动窗口来源: GNOME Shell (扩展 %1)").arg(gnomeshell::ExtensionUuid));
        _chosen = std::make_unique<GnomeShellSource>(_bus, _desktop_files, _clocks);
        break;
    case Way::Wlr:
        console::writeLine(QStringLiteral("活动窗口来源: Wayland (zwlr_foreign_toplevel_manager_v1)"));
        _chosen = std::make_unique<WlrSource>(_desktop_files, _clocks);
        break;
    }
    // On X11 a BAMF the bus could not start after all leaves the X server to
    // follow the window.
    const bool x11_after_bamf = way == Way::Bamf && _session == DisplaySession::X11;
    connect(_chosen.get(), &WindowSource::active_app_changed, this, &WindowSource::active_app_changed);
    connect(_chosen.get(), &WindowSource::started, this, [this, x11_after_bamf](bool following) {
        if (!following && x11_after_bamf) {
            // Gone once its own signal has returned, or with this source.
            WindowSource *bamf = _chosen.release();
            bamf->setParent(this);
            bamf->deleteLater();
            _use(Way::X11);
            return;
        }
        Q_EMIT started(following);
    });
    connect(_chosen.get(), &WindowSource::connected, this, &WindowSource::connected);
    connect(_chosen.get(), &WindowSource::stopped, this, &WindowSource::stopped);
    connect(_chosen.get(), &WindowSource::unavailable, this, [this, x11_after_bamf](const QString &reason) {
        if (!x11_after_bamf)
            Q_EMIT unavailable(_session == DisplaySession::None ? NoDisplayReason + reason : reason);
    });
    _chosen->start();
}
