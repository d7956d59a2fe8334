#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Tamsivo developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Installs what is missing, builds Tamsivo and runs every test; then builds it
# again with AddressSanitizer and UndefinedBehaviorSanitizer and runs every
# test once more.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
cmake --preset release
cmake --build --preset release
# Every test has its own bus and display, so they run side by side: most of
# their time is spent waiting for other processes.
jobs=$(nproc)
ctest --preset release --parallel "$jobs"

cmake --preset asan
cmake --build --preset asan
# The soak's hundred thousand changes take minutes under the sanitizers;
# twenty thousand are well past the warm-up its memory figures start from.
TAMSIVO_SOAK_CHANGES=20000 ctest --preset asan --parallel "$jobs"
