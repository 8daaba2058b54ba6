#!/usr/bin/env bash
# Converts a batch of 48 x 48 icons from BMP to XPM and back with bitloom (one file at a time
# and on every core) and with ImageMagick (one process per file, and mogrify over all files in
# one process), all in the same run, and prints the times as a table. Beside them, the file
# system's floor: the same output files unpacked by tar into one folder, as many at a time as
# bitloom's jobs, with nothing converted; where bitloom comes near it, more threads cannot help.
#
#   bench/cli_bench.sh                 2000 icons, half 8-bit and half 24-bit
#   COUNT=500 JOBS=4 bench/cli_bench.sh
#   LARGE=400 bench/cli_bench.sh       also 400 pictures of 256 x 256, bitloom and floor only
#
# BITLOOM (default: a Release build under build/release, made when missing), CONVERT and
# MOGRIFY (default: Debian's /usr/bin/convert and /usr/bin/mogrify, package imagemagick) name the
# programs; WORK the scratch folder (default: a new temporary folder, removed at the end; a
# folder given is kept, and so are the pictures made in it for the next run).
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/bench_setup.sh
RequirePrograms cli_bench "ImageMagick: apt-get install imagemagick" \
    "$Bitloom" "$Convert" "$Mogrify"

# Makes $2 pictures of $3 x $3 in the folder $1: plasma fractals (smooth, many colours, as
# rendered icons are), the first half reduced to an 8-bit colour table, the second half 24-bit.
# Made by ImageMagick in two runs. A 24-bit picture larger than an icon is a plasma of a
# quarter of the size, scaled up, so that it keeps fewer colours than an XPM file may hold.
MakePictures() {
    local Folder="$1" Total="$2" Size="$3" Half=$(($2 / 2)) Index Seeds=()
    # A WORK folder of an earlier run keeps its pictures, which take ImageMagick minutes.
    if [ -d "$Folder" ] && [ "$(find "$Folder" -name '*.bmp' | wc -l)" -eq "$Total" ]; then
        return
    fi
    rm -rf "$Folder"
    mkdir -p "$Folder"
    for ((Index = 0; Index < Half; ++Index)); do Seeds+=("plasma:"); done
    "$Convert" -seed 7 -size "${Size}x${Size}" "${Seeds[@]}" -colors 200 -type Palette +adjoin \
        "BMP3:$Folder/pal8-%04d.bmp"
    Seeds=()
    for ((Index = Half; Index < Total; ++Index)); do Seeds+=("plasma:"); done
    if [ "$Size" -le 48 ]; then
        "$Convert" -seed 8 -size "${Size}x${Size}" "${Seeds[@]}" -type TrueColor +adjoin \
            "BMP3:$Folder/rgb24-%04d.bmp"
    else
        "$Convert" -seed 8 -size "$((Size / 4))x$((Size / 4))" "${Seeds[@]}" -scale 400% \
            -type TrueColor +adjoin "BMP3:$Folder/rgb24-%04d.bmp"
    fi
    local Made
    Made=$(find "$Folder" -name '*.bmp' | wc -l)
    if [ "$Made" -ne "$Total" ]; then
        echo "cli_bench: made $Made pictures instead of $Total" >&2
        exit 1
    fi
}
Half=$((Count / 2))
MakePictures "$Work/icons" "$Count" 48

Now() { date +%s%N; }
# Arithmetic on decimal fractions, which the shell lacks: awk is part of every system.
Calc() { awk "BEGIN { printf \"%.9f\", $1 }"; }
# Between two moments of Now, counted in whole nanoseconds so that nothing is rounded.
Seconds() { Calc "$(($2 - $1)) / 1e9"; }

# The pictures that Measure converts and how many they are.
Pictures="$Work/icons"
Expected="$Count"

# Times one way of converting: $1 names it, $2 is a function of (inputs folder, outputs folder,
# format), $3 the number of runs (the median is kept); prints "name there back" and checks that
# every file was made.
Measure() {
    local Name="$1" Run="$2" Runs="$3" Out="$Work/out" Count="$Expected"
    local Theres=() Backs=()
    for ((Round = 0; Round < Runs; ++Round)); do
        rm -rf "$Out"
        mkdir -p "$Out/xpm" "$Out/bmp"
        # Data of the run before, still being written back, would slow this one.
        sync
        local Start Middle End
        Start=$(Now)
        "$Run" "$Pictures" "$Out/xpm" xpm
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

# The floor: bitloom's own outputs of the pictures, packed (before any timing) into one tar
# archive per job, then unpacked at once, one tar per archive, into the outputs folder: one
# create, one write and one close per file.
PackFloor() {
    local Jobs Format Part
    rm -rf "$Work/floor"
    "$Bitloom" -q -d "$Work/floor/xpm" "$Pictures"/*
    "$Bitloom" -q -d "$Work/floor/bmp" "$Work/floor/xpm"/*
    for Jobs in "$@"; do
        for Format in xpm bmp; do
            mkdir -p "$Work/floor/$Jobs"
            (cd "$Work/floor/$Format" && ls | split -n "r/$Jobs" - "$Work/floor/$Jobs/$Format-")
            for Part in "$Work/floor/$Jobs/$Format"-*; do
                (cd "$Work/floor/$Format" && tar -cf "$Part.tar" -T "$Part")
            done
        done
    done
}
FloorRun() {
    local Archive
    for Archive in "$Work/floor/$BitloomJobs/$3"-*.tar; do
        tar -xf "$Archive" -C "$2" --no-same-owner --no-same-permissions -m &
    done
    wait
}

# Prints the rows of a table from lines of Measure.
declare -A Total
Table() {
    local Line There Back Name Sum
    printf '| %-30s | %10s | %10s | %10s | %10s |\n' "program" "to XPM, s" "to BMP, s" "total, s" "files/s"
    printf '|%s|%s|%s|%s|%s|\n' "--------------------------------" "------------" "------------" "------------" "------------"
    for Line in "$@"; do
        There="$(echo "$Line" | awk '{print $(NF-1)}')"
        Back="$(echo "$Line" | awk '{print $NF}')"
        Name="$(echo "$Line" | awk '{$(NF-1)=""; $NF=""; sub(/ +$/, ""); print}')"
        Sum=$(Calc "$There + $Back")
        Total["$Name"]=$Sum
        printf '| %-30s | %10.3f | %10.3f | %10.3f | %10.0f |\n' "$Name" "$There" "$Back" "$Sum" \
            "$(Calc "2 * $Expected / $Sum")"
    done
}

# bitloom and the floor take a fraction of a second, which other work on the machine easily
# disturbs: the median of five runs is kept. ImageMagick takes minutes, so one run of each is
# enough.
JobCounts=$(printf '%s\n' 1 2 4 8 "$Jobs" | awk -v Max="$Jobs" '$1 <= Max' | sort -nu)
BitloomRows() {
    for BitloomJobs in $JobCounts; do
        Results+=("$(Measure "bitloom -j $BitloomJobs" BitloomRun 5)")
    done
    PackFloor $JobCounts
    for BitloomJobs in $JobCounts; do
        Results+=("$(Measure "floor: tar -x, $BitloomJobs at a time" FloorRun 5)")
    done
    rm -rf "$Work/floor"
}
Results=()
BitloomRows
Results+=("$(Measure "convert, once per file" ConvertEach 1)")
Results+=("$(Measure "mogrify -format, one process" MogrifyAll 1)")

echo
echo "$Count icons of 48 x 48 ($Half 8-bit, $((Count - Half)) 24-bit), BMP -> XPM -> BMP, on $(nproc) cores"
echo
Table "${Results[@]}"
echo
Parallel=${Total["bitloom -j $Jobs"]}
Ratio() { Calc "$1 / $2"; }
printf 'bitloom -j %s against -j 1:         %6.1f times as fast\n' "$Jobs" "$(Ratio "${Total["bitloom -j 1"]}" "$Parallel")"
printf 'bitloom -j %s against convert:      %6.1f times as fast (target: 10)\n' "$Jobs" "$(Ratio "${Total["convert, once per file"]}" "$Parallel")"
printf 'bitloom -j %s against mogrify:      %6.1f times as fast (target: 2)\n' "$Jobs" "$(Ratio "${Total["mogrify -format, one process"]}" "$Parallel")"
printf 'bitloom -j 1 against mogrify:      %6.1f times as fast\n' "$(Ratio "${Total["mogrify -format, one process"]}" "${Total["bitloom -j 1"]}")"

if [ "${LARGE:-0}" -gt 0 ]; then
    # Larger pictures, where the conversion rather than the file system takes the time.
    MakePictures "$Work/large" "$LARGE" 256
    Pictures="$Work/large"
    Expected="$LARGE"
    Results=()
    BitloomRows
    echo
    echo "$LARGE pictures of 256 x 256 ($((LARGE / 2)) 8-bit, $((LARGE - LARGE / 2)) 24-bit), BMP -> XPM -> BMP, on $(nproc) cores"
    echo
    Table "${Results[@]}"
    echo
    printf 'bitloom -j %s against -j 1:         %6.1f times as fast\n' "$Jobs" "$(Ratio "${Total["bitloom -j 1"]}" "${Total["bitloom -j $Jobs"]}")"
fi
