#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Tamsivo developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Checks every C++ file git tracks against .clang-format and names those that
# differ, with how many places in each; changes nothing. To format a file:
# clang-format -i FILE. The layout is clang-format 14's, as Debian 12 ships it;
# another version may lay out a few lines otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}

if ! command -v "$clang_format" >/dev/null; then
    echo "check-format: $clang_format not found (Debian package clang-format)" >&2
    exit 2
fi
if ! files=$(git ls-files -- '*.cpp' '*.h' '*.c' 2>/dev/null); then
    echo "check-format: not a git checkout, so no list of the tracked files" >&2
    exit 2
fi

# One run over all files; each place that differs is one warning line.
report=$(printf '%s\n' "$files" | xargs -d '\n' "$clang_format" --dry-run --Werror 2>&1) && exit 0
differing=$(printf '%s\n' "$report" | sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' \
    | sort | uniq -c | sort -rn)
if [ -z "$differing" ]; then
    # Not a layout difference: clang-format itself failed.
    printf '%s\n' "$report" >&2
    exit 2
fi
count=$(printf '%s\n' "$differing" | wc -l)
echo "check-format: $count files differ from .clang-format (places, file):" >&2
printf '%s\n' "$differing" >&2
exit 1
