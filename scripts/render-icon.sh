#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Tamsivo developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Renders the window icon from its vector source as a 512x512 RGBA PNG.
# Needs librsvg2-bin and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/../src"
tmp=$(mktemp --suffix=.png)
trap 'rm -f "$tmp"' EXIT
rsvg-convert -w 512 -h 512 image.svg -o "$tmp"
convert "$tmp" -define png:bit-depth=8 -interlace none PNG32:image.png
