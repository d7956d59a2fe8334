#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Tamsivo developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Installs what is missing, builds Tamsivo and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run
cmake --preset release
# Only the program: the tests and benchmarks are built by the test command.
cmake --build --preset release --target tamsivo
exec ./build/release/src/tamsivo "$@"
