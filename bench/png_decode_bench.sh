#!/usr/bin/env bash
# Decodes a PNG icon of 256 x 256 and a PNG picture of 4000 x 4000 with bitloom and with a
# program that only decodes with libspng (bench/peer/spng_decode.cpp, built here), the two in
# turn in the same run, and prints each one's whole-process time (median, quartiles) and peak
# memory. bitloom runs twice: with --dry-run, which reads and decodes the file and writes
# nothing, the same work as the peer's; and converting to BMP, the whole conversion.
#
#   bench/png_decode_bench.sh               10 rounds of 50 runs (icon) or 3 runs (picture)
#   ROUNDS=20 bench/png_decode_bench.sh
#
# BITLOOM (default: a Release build under build/release, made when missing), CONVERT (default:
# Debian's ImageMagick, which makes the pictures), CXX (default: c++) and WORK (default: a new
# temporary folder, removed at the end) as in bench_setup.sh; hyperfine (apt-get install
# hyperfine) times the runs and python3 sums them up.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/bench_setup.sh
Rounds="${ROUNDS:-10}"
Compiler="${CXX:-c++}"
RequirePrograms png_decode_bench "apt-get install imagemagick hyperfine python3" \
    "$Bitloom" "$Convert" /usr/bin/hyperfine /usr/bin/python3 /usr/bin/time

# The peer, as the converter is built: optimised, and linked to libspng alone.
Peer="$Work/spng_decode"
"$Compiler" -std=c++20 -O3 -DNDEBUG bench/peer/spng_decode.cpp -o "$Peer" -lspng

# The pictures, made once per WORK folder: an icon with alpha and a transparent corner (RGBA),
# and plasma cut to four levels a channel for the large one (opaque RGB), as png_bench.sh has.
if [ ! -f "$Work/icon.png" ]; then
    "$Convert" -seed 5 -size 256x256 plasma: -posterize 6 -alpha set -region 64x64+0+0 \
        -alpha transparent +region -define png:color-type=6 "$Work/icon.png"
fi
if [ ! -f "$Work/large.png" ]; then
    "$Convert" -seed 3 -size 1000x1000 plasma: -scale 400% -posterize 4 \
        -define png:color-type=2 "$Work/large.png"
fi

# Each program's runs of one picture: Rounds rounds, in each of which every program runs Runs
# times in turn, so that the machine's changes of pace fall on all of them alike.
Measure() {
    local Picture="$1" Runs="$2" Round
    local Commands=("$Peer $Work/$Picture.png"
        "$Bitloom -q --force --dry-run $Work/$Picture.png -o $Work/out.bmp"
        "$Bitloom -q --force $Work/$Picture.png -o $Work/out.bmp")
    for Command in "${Commands[@]}"; do
        $Command >/dev/null || {
            echo "png_decode_bench: '$Command' failed" >&2
            exit 1
        }
    done
    for ((Round = 0; Round < Rounds; ++Round)); do
        hyperfine -N -w 2 -r "$Runs" --style none --export-json "$Work/$Picture-$Round.json" \
            "${Commands[@]}" >/dev/null 2>&1
    done
}

# Peak memory in KiB of each program on one picture: the median of 5 runs.
Memory() {
    local Picture="$1" Run
    for Command in "$Peer $Work/$Picture.png" \
        "$Bitloom -q --force --dry-run $Work/$Picture.png -o $Work/out.bmp" \
        "$Bitloom -q --force $Work/$Picture.png -o $Work/out.bmp"; do
        for ((Run = 0; Run < 5; ++Run)); do
            /usr/bin/time -f %M $Command 2>&1 >/dev/null | tail -1
        done | sort -n | sed -n 3p
    done | paste -sd' '
}

Measure icon 50
Measure large 3
IconMemory=$(Memory icon)
LargeMemory=$(Memory large)

echo
echo "Whole-process times in ms on $(nproc) cores: median and quartiles of all runs of $Rounds"
echo "rounds, the median's ratio to libspng alone; CPU time (user and system) in ms, the median"
echo "of the rounds' means, which a busy machine disturbs less; peak memory in KiB"
echo
/usr/bin/python3 - "$Work" "$Rounds" "$IconMemory" "$LargeMemory" <<'EOF'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
memory = {"icon": sys.argv[3].split(), "large": sys.argv[4].split()}
names = ["libspng alone (decode to RGBA8)", "bitloom --dry-run (read, decode)",
         "bitloom to BMP (whole conversion)"]
print(f"| {'picture':<16} | {'program':<34} | {'median':>8} | {'quartiles':>17} | "
      f"{'ratio':>5} | {'CPU':>8} | {'ratio':>5} | {'peak KiB':>8} |")
print(f"|{'-' * 18}|{'-' * 36}|{'-' * 10}|{'-' * 19}|{'-' * 7}|{'-' * 10}|{'-' * 7}|{'-' * 10}|")
for picture, label in (("icon", "icon 256 x 256"), ("large", "4000 x 4000")):
    times = [[] for _ in names]
    cpu = [[] for _ in names]
    for round in range(rounds):
        with open(f"{work}/{picture}-{round}.json") as file:
            for index, result in enumerate(json.load(file)["results"]):
                times[index] += [t * 1e3 for t in result["times"]]
                cpu[index].append((result["user"] + result["system"]) * 1e3)
    peer = statistics.median(times[0])
    peer_cpu = statistics.median(cpu[0])
    for index, name in enumerate(names):
        q = statistics.quantiles(times[index], n=4)
        median = statistics.median(times[index])
        used = statistics.median(cpu[index])
        print(f"| {label:<16} | {name:<34} | {median:8.3f} | {q[0]:8.3f} - {q[2]:<6.3f} | "
              f"{median / peer:5.3f} | {used:8.3f} | {used / peer_cpu:5.3f} | "
              f"{memory[picture][index]:>8} |")
EOF
