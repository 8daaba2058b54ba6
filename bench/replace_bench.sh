#!/usr/bin/env bash
# Times a batch of 48 x 48 icons converted from BMP to XPM with bitloom over outputs that exist
# (-f) beside the same batch into an empty folder, one file at a time and with four workers,
# the two in turn in the same run, and prints the medians, the spread and the median ratio of
# the pairs. Beside them, the empty folder's batch followed by sync of its files: what a save
# that must survive a power cut cannot go below, and the median ratio of -f to it.
#
#   bench/replace_bench.sh              500 icons, 11 pairs
#   COUNT=2000 RUNS=21 bench/replace_bench.sh
#
# BITLOOM and CONVERT as in bench_setup.sh; WORK the scratch folder.
set -euo pipefail
cd "$(dirname "$0")/.."

COUNT="${COUNT:-500}"
source bench/bench_setup.sh
RequirePrograms replace_bench "apt-get install imagemagick" "$Bitloom" "$Convert"
Runs="${RUNS:-11}"

if [ "$(find "$Work/icons" -name '*.bmp' 2>/dev/null | wc -l)" -ne "$Count" ]; then
    rm -rf "$Work/icons"
    mkdir -p "$Work/icons"
    Seeds=()
    for ((Index = 0; Index < Count; ++Index)); do Seeds+=("plasma:"); done
    "$Convert" -seed 8 -size 48x48 "${Seeds[@]}" -type TrueColor +adjoin \
        "BMP3:$Work/icons/rgb24-%04d.bmp"
fi

Now() { date +%s%N; }
Milliseconds() { awk "BEGIN { printf \"%.1f\", ($2 - $1) / 1e6 }"; }
Sorted() { printf '%s\n' "$@" | sort -g; }
Median() { Sorted "$@" | sed -n "$((($# + 1) / 2))p"; }
Spread() { echo "$(Sorted "$@" | head -1)-$(Sorted "$@" | tail -1)"; }

# One batch, timed in milliseconds: $1 the jobs, $2 "replace", "new" or "new+sync".
Batch() {
    local Jobs="$1" Kind="$2" Start End
    if [ "$Kind" != replace ]; then
        rm -rf "$Work/new"
    fi
    sync
    Start=$(Now)
    case "$Kind" in
    replace) "$Bitloom" -q -f -j "$Jobs" -d "$Work/old" "$Work/icons"/* ;;
    new) "$Bitloom" -q -j "$Jobs" -d "$Work/new" "$Work/icons"/* ;;
    new+sync) "$Bitloom" -q -j "$Jobs" -d "$Work/new" "$Work/icons"/* && sync -f "$Work/new" ;;
    esac
    End=$(Now)
    Milliseconds "$Start" "$End"
}

"$Bitloom" -q -f -d "$Work/old" "$Work/icons"/*
echo "$Count icons of 48 x 48, BMP to XPM, on $(nproc) cores; milliseconds, median (min-max) of $Runs"
echo
printf '| %-14s | %-20s | %-20s | %-20s | %-20s | %-20s |\n' "jobs" "-f over outputs" \
    "into empty folder" "empty folder + sync" "ratio -f/empty" "ratio -f/(+ sync)"
printf '|%s|%s|%s|%s|%s|%s|\n' "----------------" "----------------------" \
    "----------------------" "----------------------" "----------------------" \
    "----------------------"
for Jobs in 1 4; do
    Replaced=() New=() Synced=() Ratios=() SyncRatios=()
    # One untimed pair first, so that neither starts cold.
    Batch "$Jobs" replace >/dev/null
    Batch "$Jobs" new >/dev/null
    for ((Round = 0; Round < Runs; ++Round)); do
        A=$(Batch "$Jobs" replace)
        B=$(Batch "$Jobs" new)
        C=$(Batch "$Jobs" new+sync)
        Replaced+=("$A")
        New+=("$B")
        Synced+=("$C")
        Ratios+=("$(awk "BEGIN { printf \"%.3f\", $A / $B }")")
        SyncRatios+=("$(awk "BEGIN { printf \"%.3f\", $A / $C }")")
    done
    printf '| %-14s | %-20s | %-20s | %-20s | %-20s | %-20s |\n' "bitloom -j $Jobs" \
        "$(Median "${Replaced[@]}") ($(Spread "${Replaced[@]}"))" \
        "$(Median "${New[@]}") ($(Spread "${New[@]}"))" \
        "$(Median "${Synced[@]}") ($(Spread "${Synced[@]}"))" \
        "$(Median "${Ratios[@]}") ($(Spread "${Ratios[@]}"))" \
        "$(Median "${SyncRatios[@]}") ($(Spread "${SyncRatios[@]}"))"
done
