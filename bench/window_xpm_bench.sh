#!/bin/sh
# Times the window's Open XPM and Save XPM of the largest file the reader takes, from the Return
# that accepts the file dialog to the progress window hidden, on Xvfb with openbox, beside the
# same read and write in process. The machine's speed drifts from minute to minute, so every
# window command is paired with the median of a few in-process runs made just before it, and
# the ratio of each pair is reported beside the medians. Run by hand from a Release build:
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
    sort -n | awk -v name="$1" -v unit="$2" '{ t[NR] = $1 } END {
        printf "%-22s median %7.2f %s  min %7.2f  max %7.2f  (%d runs)\n",
            name, t[int(NR / 2) + 1], unit, t[1], t[NR], NR }'
}
# The in-process median of a few runs, made just before the command it is paired with.
InProcess() {
    "$Tool" inproc "$1" 5 | awk -v what="$2" '$1 == what { print $3 }'
}
# The first command makes the progress window, which the stopwatch does not see made: untimed.
run p "$Work/big.xpm" >/dev/null 2>&1 || true
Index=0
while [ "$Index" -lt "$Runs" ]; do
    Read=$(InProcess "$Work/big.xpm" read)
    Window=$(run p "$Work/big.xpm")
    echo "$Read $Window" >>"$Work/open.txt"
    Read=$(InProcess "$Work/big.xpm" save)
    Window=$(run v "$Work/saved$Index.xpm")
    echo "$Read $Window" >>"$Work/save.txt"
    Index=$((Index + 1))
done
for Command in open save; do
    awk '{ print $1 }' "$Work/$Command.txt" | Summary "in process ($Command)" ms
    awk '{ print $2 }' "$Work/$Command.txt" | Summary "window $Command" ms
    awk '$1 > 0 { print $2 / $1 }' "$Work/$Command.txt" | Summary "window / in process" x
done
