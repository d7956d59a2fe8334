#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Tamsivo developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the Debian package from the build tree, checks its contents and
# control fields, and has lintian judge it as Debian would.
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
expect_field Recommends '(^|, )qt6-translations-l10n($|,| )'
expect_field Recommends '(^|, )fonts-noto-cjk \| fonts-wqy-microhei($|,| )'
expect_field Homepage '^https://'
for library in libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libglib2.0-0 libxcb1 libwayland-client0; do
    expect_field Depends "(^|, )$library( |,|$)"
done
# BAMF helps on X11; the program follows the window without it.
if grep -q bamfdaemon <<<"$(field Depends)"; then
    echo "the package depends on bamfdaemon, which it only recommends"
    status=1
fi
# A synopsis line, then an extended description.
[ "$(field Description | wc -l)" -gt 1 ] || { echo "the package has no extended description"; status=1; }

files=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
for file in \
    ./usr/bin/tamsivo \
    ./usr/share/applications/org.tamsivo.Tamsivo.desktop \
    ./usr/share/metainfo/org.tamsivo.Tamsivo.metainfo.xml \
    ./usr/share/icons/hicolor/512x512/apps/org.tamsivo.Tamsivo.png \
    ./usr/share/icons/hicolor/scalable/apps/org.tamsivo.Tamsivo.svg \
    ./usr/share/man/man1/tamsivo.1.gz \
    ./usr/share/doc/tamsivo/copyright \
    ./usr/share/doc/tamsivo/changelog.gz \
    ./usr/share/gnome-shell/extensions/tamsivo@tamsivo.org/extension.js \
    ./usr/share/gnome-shell/extensions/tamsivo@tamsivo.org/metadata.json; do
    grep -qx -- "$file" <<<"$files" || { echo "package lacks $file"; status=1; }
done
# Nothing of the build or the tests belongs in the package.
if grep -E 'tst_|fake_service|bench|\.a$|/include/' <<<"$files"; then
    echo "package carries files that are not the program's"
    status=1
fi
# Owned by root; directories and the program 0755, everything else 0644.
dpkg-deb --contents "$deb" | awk '
    { want = "-rw-r--r--" }
    $NF ~ /^\.\/usr\/bin\/./ { want = "-rwxr-xr-x" }
    $1 ~ /^d/ { want = "drwxr-xr-x" }
    $1 != want || $2 != "root/root" { print "wrong mode or owner: " $1 " " $2 " " $NF " (wanted " want " root/root)"; bad = 1 }
    END { exit bad }' || status=1

# The program as packaged carries the hardening Debian expects. Debian 12's C
# start files carry no control-flow protection marks, so no program linked
# there can show it; a Debug build (the sanitizers' one) is not optimized, so
# its functions cannot be fortified. Everything else is required.
unpacked="$out/unpacked"
dpkg-deb --extract "$deb" "$unpacked"
not_required=(--nocfprotection)
# What lintian may say of such a build's hardening, as a pattern no tag matches otherwise.
unfortified_tag='^$'
if grep -qx 'CMAKE_BUILD_TYPE:STRING=Debug' "$build_dir/CMakeCache.txt"; then
    not_required+=(--nofortify)
    unfortified_tag='hardening-no-fortify-functions'
fi
hardening-check "${not_required[@]}" "$unpacked/usr/bin/tamsivo" || { echo "the program lacks hardening"; status=1; }

# Every tag is shown; an error or a warning fails the check, and so does any
# hardening tag, which lintian gives only as information.
lintian_status=0
lintian --pedantic --display-info --color never --fail-on error,warning "$deb" >"$out/lintian.log" 2>&1 \
    || lintian_status=$?
cat "$out/lintian.log"
if [ $lintian_status -ne 0 ] || grep -E '^[EW]: |^I: .*hardening-' "$out/lintian.log" | grep -Evq "$unfortified_tag"; then
    echo "lintian rejects the package (exit status $lintian_status)"
    status=1
fi
exit $status
