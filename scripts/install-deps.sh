#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Tamsivo developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Installs the Debian packages Tamsivo needs, only those still missing.
#   install-deps.sh run    what building and running the program needs
#   install-deps.sh test   that, plus what the test suite needs
set -euo pipefail

build_packages=(cmake ninja-build g++ pkgconf qt6-base-dev qt6-base-dev-tools
                libglib2.0-dev libxcb1-dev libwayland-dev)
run_packages=(bamfdaemon dbus-daemon fonts-noto-cjk fonts-noto-color-emoji qt6-translations-l10n)
test_packages=(xvfb xauth openbox xdotool wmctrl x11-apps x11-utils xterm
               xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
               at-spi2-core python3-pyatspi
               desktop-file-utils appstream dpkg-dev devscripts file binutils lintian man-db locales faketime
               sway foot weston python3-gi gir1.2-gtk-3.0 kwin-wayland gnome-shell)
# The layout check, scripts/check-format.sh.
test_packages+=(clang-format)

case "${1:-test}" in
    run) wanted=("${build_packages[@]}" "${run_packages[@]}") ;;
    test) wanted=("${build_packages[@]}" "${run_packages[@]}" "${test_packages[@]}") ;;
    *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
else
    as_root=(sudo)
fi
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
