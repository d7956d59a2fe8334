#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Tamsivo developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Installs the build tree under a scratch prefix and checks that every file a
# desktop needs lands where desktops look for it.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" >/dev/null

status=0
for file in \
    bin/tamsivo \
    share/applications/org.tamsivo.Tamsivo.desktop \
    share/metainfo/org.tamsivo.Tamsivo.metainfo.xml \
    share/icons/hicolor/512x512/apps/org.tamsivo.Tamsivo.png \
    share/icons/hicolor/scalable/apps/org.tamsivo.Tamsivo.svg; do
    if [ ! -s "$prefix/$file" ]; then
        echo "missing after install: $file"
        status=1
    fi
done
[ -x "$prefix/bin/tamsivo" ] || { echo "bin/tamsivo is not executable"; status=1; }

# The desktop entry's icon and the metainfo's launchable must name what was installed.
grep -qx 'Icon=org.tamsivo.Tamsivo' "$prefix/share/applications/org.tamsivo.Tamsivo.desktop" \
    || { echo "desktop entry names another icon"; status=1; }
grep -q '<launchable type="desktop-id">org.tamsivo.Tamsivo.desktop</launchable>' \
    "$prefix/share/metainfo/org.tamsivo.Tamsivo.metainfo.xml" \
    || { echo "metainfo launches another desktop entry"; status=1; }

desktop-file-validate "$prefix/share/applications/org.tamsivo.Tamsivo.desktop" || status=1
appstreamcli validate --no-net "$prefix/share/metainfo/org.tamsivo.Tamsivo.metainfo.xml" || status=1
exit $status
