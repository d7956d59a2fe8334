#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Tamsivo developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Installs what is missing, builds Tamsivo and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run
cmake --preset release
cmake --build --preset release
exec ./build/release/src/tamsivo "$@"
