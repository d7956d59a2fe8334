#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Tamsivo developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Installs what is missing, builds Tamsivo and runs every test; then builds it
# again with AddressSanitizer and UndefinedBehaviorSanitizer and runs every
# test of its code once more; last, checks the sources' layout.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
cmake --preset release
cmake --build --preset release
# Every test has its own bus and display, so they run side by side. Most of
# their time is spent waiting for the processes they start: with one test
# per processor the processors are half idle, with two they are busy.
jobs=$(($(nproc) * 2))
ctest --preset release --parallel "$jobs"

cmake --preset asan
cmake --build --preset asan
# The soak's hundred thousand changes take minutes under the sanitizers;
# twenty thousand are well past the warm-up its memory figures start from.
# The package checks run none of the program's code, only cpack, dpkg and
# lintian on what the release build installs, so they are left to that build.
TAMSIVO_SOAK_CHANGES=20000 ctest --preset asan --parallel "$jobs" --label-exclude package

bash scripts/check-format.sh
