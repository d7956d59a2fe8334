#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Tamsivo developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Installs the build tree under a scratch prefix and checks that every file a
# desktop or a distribution needs lands where they look for it.
set -euo pipefail
build_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build_dir" --prefix "$prefix" >/dev/null

status=0
for file in \
    bin/tamsivo \
    share/applications/org.tamsivo.Tamsivo.desktop \
    share/metainfo/org.tamsivo.Tamsivo.metainfo.xml \
    share/icons/hicolor/512x512/apps/org.tamsivo.Tamsivo.png \
    share/icons/hicolor/scalable/apps/org.tamsivo.Tamsivo.svg \
    share/man/man1/tamsivo.1.gz \
    share/doc/tamsivo/copyright \
    share/doc/tamsivo/changelog.gz \
    share/gnome-shell/extensions/tamsivo@tamsivo.org/metadata.json \
    share/gnome-shell/extensions/tamsivo@tamsivo.org/extension.js; do
    if [ ! -s "$prefix/$file" ]; then
        echo "missing after install: $file"
        status=1
    fi
done
[ -x "$prefix/bin/tamsivo" ] || { echo "bin/tamsivo is not executable"; status=1; }
# Every size desktops ask for, each a PNG of that size.
for size in 16 22 24 32 48 64 128 256 512; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/org.tamsivo.Tamsivo.png
    [ "$(file -b "$icon" 2>/dev/null | grep -o '^PNG image data, [0-9]* x [0-9]*')" = "PNG image data, $size x $size" ] \
        || { echo "no ${size}x${size} PNG icon installed"; status=1; }
done
[ $status -eq 0 ] || exit $status

# The desktop entry's icon and the metainfo's launchable must name what was installed.
metainfo=$prefix/share/metainfo/org.tamsivo.Tamsivo.metainfo.xml
grep -qx 'Icon=org.tamsivo.Tamsivo' "$prefix/share/applications/org.tamsivo.Tamsivo.desktop" \
    || { echo "desktop entry names another icon"; status=1; }
grep -q '<launchable type="desktop-id">org.tamsivo.Tamsivo.desktop</launchable>' "$metainfo" \
    || { echo "metainfo launches another desktop entry"; status=1; }

# The shell reads the extension's metadata as JSON and finds it by its uuid.
extension_dir=$prefix/share/gnome-shell/extensions/tamsivo@tamsivo.org
extension_uuid=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["uuid"])' \
                 "$extension_dir/metadata.json") || status=1
[ "$extension_uuid" = tamsivo@tamsivo.org ] || { echo "extension metadata names uuid $extension_uuid"; status=1; }

desktop-file-validate "$prefix/share/applications/org.tamsivo.Tamsivo.desktop" || status=1
appstreamcli validate --no-net "$metainfo" || status=1

# The man page renders without a complaint and gives whatis its line.
man_page=$prefix/share/man/man1/tamsivo.1.gz
man_warnings=$(MANWIDTH=80 man --warnings -l "$man_page" 2>&1 >/dev/null)
if [ -n "$man_warnings" ]; then
    echo "man reports on tamsivo(1):"
    echo "$man_warnings"
    status=1
fi
whatis=$(lexgrog "$man_page" || true)
grep -q ': "tamsivo - ' <<<"$whatis" || { echo "lexgrog finds no whatis line: $whatis"; status=1; }

# The changelog parses as a Debian changelog, and its latest entry is the
# release the metainfo announces: the same version on the same day.
zcat "$prefix/share/doc/tamsivo/changelog.gz" >"$work/changelog"
changelog_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
changelog_day=$(date --utc --date="$(dpkg-parsechangelog -l "$work/changelog" -S Date)" +%F)
release=$(grep -o '<release version="[^"]*" date="[^"]*"' "$metainfo" | head -n 1)
if [ "$release" != "<release version=\"$changelog_version\" date=\"$changelog_day\"" ]; then
    echo "changelog has $changelog_version of $changelog_day, metainfo has $release"
    status=1
fi
exit $status
