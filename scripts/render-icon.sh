#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Tamsivo developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Renders the icon from its vector source as the 512x512 RGBA PNG that is
# installed and compiled into the program.
# Needs librsvg2-bin and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
tmp=$(mktemp --suffix=.png)
trap 'rm -f "$tmp"' EXIT
rsvg-convert -w 512 -h 512 org.tamsivo.Tamsivo.svg -o "$tmp"
convert "$tmp" -define png:bit-depth=8 -interlace none PNG32:org.tamsivo.Tamsivo.png
