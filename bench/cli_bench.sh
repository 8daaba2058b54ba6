#!/usr/bin/env bash
# Converts a batch of 48 x 48 icons from BMP to XPM and back with bitloom (one file at a time
# and on every core) and with ImageMagick (one process per file, and mogrify over all files in
# one process), all in the same run, and prints the times as a table.
#
#   bench/cli_bench.sh                 2000 icons, half 8-bit and half 24-bit
#   COUNT=500 JOBS=4 bench/cli_bench.sh
#
# BITLOOM (default: a Release build under build/release, made when missing), CONVERT and
# MOGRIFY (default: Debian's /usr/bin/convert and /usr/bin/mogrify, package imagemagick) name the
# programs; WORK the scratch folder (default: a new temporary folder, removed at the end).
set -euo pipefail
cd "$(dirname "$0")/.."

Count="${COUNT:-2000}"
Jobs="${JOBS:-$(nproc)}"
Convert="${CONVERT:-/usr/bin/convert}"
Mogrify="${MOGRIFY:-/usr/bin/mogrify}"
if [ -z "${BITLOOM:-}" ]; then
    cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build/release --target bitloom -j 6 >/dev/null
    Bitloom="$PWD/build/release/cli/bitloom"
else
    Bitloom="$BITLOOM"
fi
for Program in "$Bitloom" "$Convert" "$Mogrify"; do
    if [ ! -x "$Program" ]; then
        echo "cli_bench: $Program is missing (ImageMagick: apt-get install imagemagick)" >&2
        exit 1
    fi
done

Work="${WORK:-$(mktemp -d)}"
if [ -z "${WORK:-}" ]; then
    trap 'rm -rf "$Work"' EXIT
fi
mkdir -p "$Work/icons"

# The icons: plasma fractals (smooth, many colours, as rendered icons are), the first half
# reduced to an 8-bit colour table, the second half 24-bit. Made by ImageMagick in two runs.
Half=$((Count / 2))
Seeds=()
for ((Index = 0; Index < Half; ++Index)); do Seeds+=("plasma:"); done
"$Convert" -seed 7 -size 48x48 "${Seeds[@]}" -colors 200 -type Palette +adjoin \
    "BMP3:$Work/icons/pal8-%04d.bmp"
Seeds=()
for ((Index = Half; Index < Count; ++Index)); do Seeds+=("plasma:"); done
"$Convert" -seed 8 -size 48x48 "${Seeds[@]}" -type TrueColor +adjoin \
    "BMP3:$Work/icons/rgb24-%04d.bmp"
Made=$(find "$Work/icons" -name '*.bmp' | wc -l)
if [ "$Made" -ne "$Count" ]; then
    echo "cli_bench: made $Made icons instead of $Count" >&2
    exit 1
fi

Now() { date +%s%N; }
# Arithmetic on decimal fractions, which the shell lacks: awk is part of every system.
Calc() { awk "BEGIN { printf \"%.9f\", $1 }"; }
# Between two moments of Now, counted in whole nanoseconds so that nothing is rounded.
Seconds() { Calc "$(($2 - $1)) / 1e9"; }

# Times one way of converting: $1 names it, $2 is a function of (inputs folder, outputs folder,
# format), $3 the number of runs (the median is kept); prints "name there back" and checks that
# every file was made.
Measure() {
    local Name="$1" Run="$2" Runs="$3" Out="$Work/out"
    local Theres=() Backs=()
    for ((Round = 0; Round < Runs; ++Round)); do
        rm -rf "$Out"
        mkdir -p "$Out/xpm" "$Out/bmp"
        local Start Middle End
        Start=$(Now)
        "$Run" "$Work/icons" "$Out/xpm" xpm
        Middle=$(Now)
        "$Run" "$Out/xpm" "$Out/bmp" bmp
        End=$(Now)
        local Xpm Bmp
        Xpm=$(find "$Out/xpm" -name '*.xpm' | wc -l)
        Bmp=$(find "$Out/bmp" -name '*.bmp' | wc -l)
        if [ "$Xpm" -ne "$Count" ] || [ "$Bmp" -ne "$Count" ]; then
            echo "cli_bench: $Name made $Xpm XPM and $Bmp BMP files instead of $Count each" >&2
            exit 1
        fi
        Theres+=("$(Seconds "$Start" "$Middle")")
        Backs+=("$(Seconds "$Middle" "$End")")
    done
    rm -rf "$Out"
    Median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
    echo "$Name $(Median "${Theres[@]}") $(Median "${Backs[@]}")"
}

BitloomJobs=1
BitloomRun() { "$Bitloom" -q -j "$BitloomJobs" -d "$2" "$1"/*; }
ConvertEach() {
    local File Name
    for File in "$1"/*; do
        Name=$(basename "$File")
        "$Convert" "$File" "$2/${Name%.*}.$3"
    done
}
MogrifyAll() { "$Mogrify" -path "$2" -format "$3" "$1"/*; }

# bitloom takes a fraction of a second: the median of three runs is kept. ImageMagick takes
# minutes, so one run of each is enough.
Results=()
for BitloomJobs in $(printf '%s\n' 1 2 4 8 "$Jobs" | awk -v Max="$Jobs" '$1 <= Max' | sort -nu); do
    Results+=("$(Measure "bitloom -j $BitloomJobs" BitloomRun 3)")
done
Results+=("$(Measure "convert, once per file" ConvertEach 1)")
Results+=("$(Measure "mogrify -format, one process" MogrifyAll 1)")

echo
echo "$Count icons of 48 x 48 ($Half 8-bit, $((Count - Half)) 24-bit), BMP -> XPM -> BMP, on $(nproc) cores"
echo
printf '| %-30s | %10s | %10s | %10s | %10s |\n' "program" "to XPM, s" "to BMP, s" "total, s" "files/s"
printf '|%s|%s|%s|%s|%s|\n' "--------------------------------" "------------" "------------" "------------" "------------"
declare -A Total
for Line in "${Results[@]}"; do
    There="$(echo "$Line" | awk '{print $(NF-1)}')"
    Back="$(echo "$Line" | awk '{print $NF}')"
    Name="$(echo "$Line" | awk '{$(NF-1)=""; $NF=""; sub(/ +$/, ""); print}')"
    Sum=$(Calc "$There + $Back")
    Total["$Name"]=$Sum
    printf '| %-30s | %10.3f | %10.3f | %10.3f | %10.0f |\n' "$Name" "$There" "$Back" "$Sum" \
        "$(Calc "2 * $Count / $Sum")"
done
echo
Parallel=${Total["bitloom -j $Jobs"]}
Ratio() { Calc "$1 / $2"; }
printf 'bitloom -j %s against -j 1:         %6.1f times as fast\n' "$Jobs" "$(Ratio "${Total["bitloom -j 1"]}" "$Parallel")"
printf 'bitloom -j %s against convert:      %6.1f times as fast (target: 10)\n' "$Jobs" "$(Ratio "${Total["convert, once per file"]}" "$Parallel")"
printf 'bitloom -j %s against mogrify:      %6.1f times as fast (target: 2)\n' "$Jobs" "$(Ratio "${Total["mogrify -format, one process"]}" "$Parallel")"
printf 'bitloom -j 1 against mogrify:      %6.1f times as fast\n' "$(Ratio "${Total["mogrify -format, one process"]}" "${Total["bitloom -j 1"]}")"
