#!/usr/bin/env bash
# Installs what is missing, builds Tamsivo and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
cmake --preset release
cmake --build --preset release
ctest --preset release
