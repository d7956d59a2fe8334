#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Tamsivo developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Renders the icon from its vector source as the RGBA PNGs that are
# installed: 512x512, which is also compiled into the program, and the sizes
# desktops ask for in menus, panels and window lists (16 to 256).
# Needs librsvg2-bin and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
tmp=$(mktemp --suffix=.png)
trap 'rm -f "$tmp"' EXIT
render() {
    local size=$1 target=$2
    rsvg-convert -w "$size" -h "$size" org.tamsivo.Tamsivo.svg -o "$tmp"
    convert "$tmp" -define png:bit-depth=8 -interlace none "PNG32:$target"
}
render 512 org.tamsivo.Tamsivo.png
for size in 16 22 24 32 48 64 128 256; do
    mkdir -p "${size}x${size}"
    render "$size" "${size}x${size}/org.tamsivo.Tamsivo.png"
done
