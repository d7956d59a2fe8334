#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Tamsivo developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Takes docs/screenshot.png: the built program on a virtual X display with
# openbox, the real BAMF daemon on a bus of its own and a few X clients that
# take turns in front, so the table has rows and a session is running. The
# display and the bus are the tests' own, made by desktop_session, which runs
# this script again inside them.
#   screenshot.sh [PROGRAM [DESKTOP_SESSION]]
#   PROGRAM defaults to build/release/src/tamsivo, DESKTOP_SESSION to the
#   desktop_session built beside it (build/release/tests/desktop_session).
# Needs the test packages (install-deps.sh test) and ImageMagick's import.
set -euo pipefail
cd "$(dirname "$0")/.."

program=$(realpath "${1:-build/release/src/tamsivo}")
desktop_session=$(realpath "${2:-$(dirname "$program")/../tests/desktop_session}")
output=docs/screenshot.png
# The window at its minimum size, with the clients beside it so none covers it.
window_geometry=800x600+0+0
# How long each client stays in front, in seconds, in order. The last one's
# session is still running when the picture is taken, and its dwell is longer
# than the 2-second statistics refresh, so the table shows it.
# Enough turns for the timeline to show several sessions of each client.
focus_order=(xterm xeyes xclock xterm xeyes xterm xclock xterm)
dwell_seconds=(9 6 4 7 3 8 5 4)
# Long enough for a wait on a start-up or a console line.
start_timeout=10

for tool in dbus-monitor dbus-send xdotool wmctrl xterm xeyes xclock import; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh test, imagemagick)" >&2; exit 1; }
done
[ -x "$program" ] || { echo "no program at $program; build it first" >&2; exit 1; }
if [ -z "${TAMSIVO_SCREENSHOT_DESKTOP:-}" ]; then
    [ -x "$desktop_session" ] || { echo "no desktop_session at $desktop_session; build the tests first" >&2; exit 1; }
    TAMSIVO_SCREENSHOT_DESKTOP=1 exec "$desktop_session" bash "$0" "$program" "$desktop_session"
fi
export NO_AT_BRIDGE=1

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Polls a command until it succeeds, for at most start_timeout seconds.
wait_for() {
    local what=$1
    shift
    for _ in $(seq $((start_timeout * 10))); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "timed out waiting for $what" >&2
    exit 1
}

sessions_opened_beyond() {
    [ "$(grep -c '^开始应用会话: ' "$work/console.log")" -gt "$1" ]
}

xterm -geometry 64x20+830+0 &
pids+=($!)
xeyes -geometry 200x150+830+330 &
pids+=($!)
xclock -geometry 200x200+1060+330 &
pids+=($!)
for class in XTerm XEyes XClock; do
    wait_for "$class" xdotool search --onlyvisible --class "$class"
done
declare -A window
window[xterm]=$(xdotool search --onlyvisible --class XTerm | head -n 1)
window[xeyes]=$(xdotool search --onlyvisible --class XEyes | head -n 1)
window[xclock]=$(xdotool search --onlyvisible --class XClock | head -n 1)

# BAMF announces the window in front shortly after it starts; started before
# the program, that announcement does not open a second session in it.
dbus-monitor "type='signal',interface='org.ayatana.bamf.matcher',member='ActiveWindowChanged'" >"$work/bamf-signals" 2>&1 &
pids+=($!)
xdotool windowfocus --sync "${window[xterm]}"
dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.StartServiceByName string:org.ayatana.bamf uint32:0 >/dev/null
wait_for "BAMF" grep -q ActiveWindowChanged "$work/bamf-signals"

"$program" -geometry "$window_geometry" >"$work/console.log" 2>"$work/program.log" &
pids+=($!)
wait_for "the Tamsivo window" xdotool search --onlyvisible --name '^Tamsivo$'
tamsivo=$(xdotool search --onlyvisible --name '^Tamsivo$' | head -n 1)
xdotool windowfocus --sync "$tamsivo"
wait_for "tracking" grep -qx 'Tamsivo已启动...' "$work/console.log"

for i in "${!focus_order[@]}"; do
    client=${focus_order[$i]}
    opened=$(grep -c '^开始应用会话: ' "$work/console.log" || true)
    xdotool windowfocus --sync "${window[$client]}"
    wait_for "a session on $client" sessions_opened_beyond "$opened"
    sleep "${dwell_seconds[$i]}"
done

mkdir -p "$(dirname "$output")"
import -window "$tamsivo" -frame "$output"
wmctrl -i -c "$tamsivo"
echo "wrote $output"
