#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Tamsivo developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the Debian package from the build tree and checks its contents and
# control fields.
set -euo pipefail
build_dir=$(realpath "$1")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

(cd "$out" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" >cpack.log 2>&1) \
    || { cat "$out/cpack.log"; exit 1; }
deb=$(find "$out" -maxdepth 1 -name 'tamsivo_*.deb' | head -n 1)
[ -n "$deb" ] || { echo "cpack made no tamsivo package"; cat "$out/cpack.log"; exit 1; }

status=0
field() { dpkg-deb --field "$deb" "$1"; }
expect_field() {
    local name=$1 pattern=$2 value
    value=$(field "$name")
    if ! grep -Eq -- "$pattern" <<<"$value"; then
        echo "control field $name is '$value', expected to match '$pattern'"
        status=1
    fi
}
expect_field Package '^tamsivo$'
expect_field Version '^1\.0'
expect_field Architecture '^amd64$|^arm64$|^[a-z0-9]+$'
expect_field Recommends '(^|, )bamfdaemon($|,| )'
for library in libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6; do
    expect_field Depends "(^|, )$library( |,|$)"
done

files=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
for file in \
    ./usr/bin/tamsivo \
    ./usr/share/applications/org.tamsivo.Tamsivo.desktop \
    ./usr/share/metainfo/org.tamsivo.Tamsivo.metainfo.xml \
    ./usr/share/icons/hicolor/512x512/apps/org.tamsivo.Tamsivo.png \
    ./usr/share/icons/hicolor/scalable/apps/org.tamsivo.Tamsivo.svg; do
    grep -qx -- "$file" <<<"$files" || { echo "package lacks $file"; status=1; }
done
# Nothing of the build or the tests belongs in the package.
if grep -E 'tst_|fake_bamf|bench|\.a$|/include/' <<<"$files"; then
    echo "package carries files that are not the program's"
    status=1
fi
exit $status
