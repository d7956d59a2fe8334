#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Tamsivo developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the release preset, runs every benchmark and ends with one table:
# figure, value, aim, met or not, and the machine it ran on.
#   bench.sh           the full run; the idle cost is measured over 60 s with
#                      the window shown and 60 s with it minimized, beside the
#                      floor window (bench/idle_floor.cpp) and the stock-widget
#                      reference (bench/stock_window.cpp); start-up over 10
#                      starts beside the same reference
#   bench.sh --quick   the same with 10 s for each idle interval and 5 starts
set -euo pipefail
cd "$(dirname "$0")/.."

idle_seconds=60
starts=10
case "${1:-}" in
    "") ;;
    --quick) idle_seconds=10; starts=5 ;;
    *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac

# The benchmarks use the test suite's parts: a private bus, the fake daemon, Xvfb and openbox,
# the real BAMF daemon, sway, KWin and GNOME Shell.
bash scripts/install-deps.sh test
cmake --preset release
cmake --build --preset release

bin=build/release/bench
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT

# A benchmark run more than once adds to its one report.
run() {
    local name=$1
    shift
    echo
    echo "== $name $*"
    "$bin/$name" "$@" | tee -a "$reports/$name.txt"
}

run window_change_bench
# The built program on each way of following the window: BAMF, the X server,
# sway, KWin and GNOME Shell, each on a desktop of its own.
run source_latency_bench
run idle_bench "$idle_seconds"
run startup_bench "$starts"
# The table's refresh at ten thousand applications and at a thousand.
run stats_bench 10000
run stats_bench 1000
# The timeline of an 8-hour day of 100,000 sessions, and the idle window with it.
run timeline_bench 100000 "$idle_seconds"
run memory_bench
# The desktop-file lookup of each window change, among a thousand installed applications.
run desktop_files_bench
# Local times in two zones with summer time, as users have them.
TZ=Europe/Berlin run export_bench
TZ=America/New_York run export_bench

echo
echo "== summary"
{
    printf 'RESULT\tfigure\tvalue\taim\tmet\n'
    cat "$reports"/window_change_bench.txt "$reports"/source_latency_bench.txt "$reports"/idle_bench.txt \
        "$reports"/startup_bench.txt \
        "$reports"/stats_bench.txt "$reports"/timeline_bench.txt "$reports"/memory_bench.txt "$reports"/desktop_files_bench.txt "$reports"/export_bench.txt | grep '^RESULT'
} | awk -F '\t' '
    { for (i = 2; i <= 5; ++i) { cell[NR, i] = $i; if (length($i) > width[i]) width[i] = length($i) } }
    END {
        for (r = 1; r <= NR; ++r) {
            line = ""
            for (i = 2; i <= 5; ++i) line = line sprintf("%-*s  ", width[i], cell[r, i])
            sub(/ +$/, "", line)
            print line
        }
    }'
echo
echo "machine: $(nproc) CPUs, $(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
