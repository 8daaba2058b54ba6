#!/bin/sh
# Times the window's Open XPM and Save XPM of the largest file the reader takes, from the Return
# that accepts the file dialog to the progress window hidden, on Xvfb with openbox, beside the
# same read and write in process. Run by hand from a Release build:
#   bench/window_xpm_bench.sh BUILD_DIR [RUNS]
set -eu
Build=${1:?usage: window_xpm_bench.sh BUILD_DIR [RUNS]}
Runs=${2:-15}
Tool="$Build/bench/window_xpm_bench"
Program="$Build/app/Bitloom"
Work=$(mktemp -d)
Display=:$((90 + $$ % 100))
cleanup() {
    kill "$ProgramPid" "$WmPid" "$XPid" 2>/dev/null || true
    rm -rf "$Work"
}
trap cleanup EXIT
"$Tool" make "$Work/big.xpm"
"$Tool" inproc "$Work/big.xpm" "$Runs"

Xvfb "$Display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
XPid=$!
export DISPLAY="$Display"
until xdpyinfo >/dev/null 2>&1; do sleep 0.1; done
openbox >/dev/null 2>&1 &
WmPid=$!
sleep 1
"$Program" >/dev/null 2>&1 &
ProgramPid=$!
until xdotool search --name '^Bitloom$' >/dev/null 2>&1; do sleep 0.1; done
sleep 1

# One command: the File menu's item by its key, the name typed into the dialog, then Return.
run() {
    xdotool search --onlyvisible --name '^Bitloom$' windowactivate --sync
    xdotool key alt+f
    sleep 0.3
    xdotool key "$1"
    sleep 0.8
    xdotool type --delay 0 "$2"
    sleep 0.3
    timeout 10 "$Tool" press
    sleep 0.5
}
Summary() {
    sort -n | awk -v name="$1" '{ t[NR] = $1 } END {
        printf "%-14s median %7.1f ms  min %7.1f  max %7.1f  (%d runs)\n",
            name, t[int(NR / 2) + 1], t[1], t[NR], NR }'
}
# The first command makes the progress window, which the stopwatch does not see made: untimed.
run p "$Work/big.xpm" >/dev/null 2>&1 || true
Index=0
while [ "$Index" -lt "$Runs" ]; do
    run p "$Work/big.xpm"
    Index=$((Index + 1))
done | Summary "window open"
Index=0
while [ "$Index" -lt "$Runs" ]; do
    run v "$Work/saved$Index.xpm"
    Index=$((Index + 1))
done | Summary "window save"
