#!/usr/bin/env bash
# Converts PNG to XPM and XPM back to PNG, of one 4000 x 4000 picture and of a batch of 48 x 48
# icons, with bitloom (one file at a time and on every core), ImageMagick (convert for the one
# picture, mogrify over all icons in one process) and Pillow (one Python process; Pillow reads
# XPM but cannot write it), all in the same run, and prints the times and the PNG files' sizes.
#
#   bench/png_bench.sh                 2000 icons, half of them with transparent pixels
#   COUNT=500 JOBS=4 bench/png_bench.sh
#
# BITLOOM (default: a Release build under build/release, made when missing), CONVERT and
# MOGRIFY (default: Debian's, package imagemagick) and PYTHON (default: /usr/bin/python3 with
# Debian's python3-pil) name the programs; WORK the scratch folder (default: a new temporary
# folder, removed at the end; a folder given is kept, and so are the pictures made in it).
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/bench_setup.sh
Python="${PYTHON:-/usr/bin/python3}"
RequirePrograms png_bench "apt-get install imagemagick python3-pil" \
    "$Bitloom" "$Convert" "$Mogrify" "$Python"
"$Python" -c 'import PIL' 2>/dev/null || {
    echo "png_bench: $Python has no Pillow (apt-get install python3-pil)" >&2
    exit 1
}

# The pictures, made by ImageMagick once per WORK folder: plasma fractals cut to four levels a
# channel (at most 64 colours, as in pixel art and themes; Pillow reads no XPM file of more
# than one character a pixel). The large one is opaque RGB; of the icons, the first half are
# RGBA with a transparent corner and the rest 8-bit palette files.
if [ ! -f "$Work/large/large.png" ]; then
    mkdir -p "$Work/large"
    "$Convert" -seed 3 -size 1000x1000 plasma: -scale 400% -posterize 4 \
        -define png:color-type=2 "$Work/large/large.png"
fi
if [ "$(find "$Work/icons" -name '*.png' 2>/dev/null | wc -l)" -ne "$Count" ]; then
    rm -rf "$Work/icons"
    mkdir -p "$Work/icons"
    Half=$((Count / 2))
    Seeds=()
    for ((Index = 0; Index < Half; ++Index)); do Seeds+=("plasma:"); done
    "$Convert" -seed 7 -size 48x48 "${Seeds[@]}" -posterize 4 -alpha set -region 16x16+0+0 \
        -alpha transparent +region -define png:color-type=6 +adjoin "$Work/icons/rgba-%04d.png"
    Seeds=()
    for ((Index = Half; Index < Count; ++Index)); do Seeds+=("plasma:"); done
    "$Convert" -seed 8 -size 48x48 "${Seeds[@]}" -colors 60 -define png:color-type=3 +adjoin \
        "$Work/icons/pal8-%04d.png"
fi

Now() { date +%s%N; }
Calc() { awk "BEGIN { printf \"%.9f\", $1 }"; }
Seconds() { Calc "$(($2 - $1)) / 1e9"; }
Median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }

# Times $2 (a function of inputs folder, outputs folder and format) $3 times and prints the
# median in seconds; $1 is the number of files it must make, checked after each run.
Time() {
    local Files="$1" Run="$2" Runs="$3" From="$4" To="$5" Format="$6" Times=() Round Start End
    for ((Round = 0; Round < Runs; ++Round)); do
        rm -rf "$To"
        mkdir -p "$To"
        sync
        Start=$(Now)
        "$Run" "$From" "$To" "$Format"
        End=$(Now)
        local Made
        Made=$(find "$To" -name "*.$Format" | wc -l)
        if [ "$Made" -ne "$Files" ]; then
            echo "png_bench: $Run made $Made $Format files instead of $Files" >&2
            exit 1
        fi
        Times+=("$(Seconds "$Start" "$End")")
    done
    Median "${Times[@]}"
}

BitloomJobs=1
BitloomRun() {
    local Target=()
    [ "$3" = png ] && Target=(--to png)
    "$Bitloom" -q -j "$BitloomJobs" "${Target[@]}" -d "$2" "$1"/*
}
ConvertEach() {
    local File Name
    for File in "$1"/*; do
        Name=$(basename "$File")
        "$Convert" "$File" "$2/${Name%.*}.$3"
    done
}
MogrifyAll() { "$Mogrify" -path "$2" -format "$3" "$1"/*; }
PillowAll() {
    "$Python" - "$1" "$2" "$3" <<'EOF'
import os, sys
from PIL import Image
source, dest, format = sys.argv[1:]
for name in sorted(os.listdir(source)):
    Image.open(os.path.join(source, name)).save(
        os.path.join(dest, os.path.splitext(name)[0] + "." + format))
EOF
}

# One row: a name, then the four times (a "-" where the program cannot write the format).
Rows=()
Row() {
    local Name="$1" LargeRun="$2" IconsRun="$3" Runs="$4" Xpm="$5"
    local LargeXpm=- IconsXpm=- LargePng IconsPng
    local Reference="$Work/reference"
    if [ "$Xpm" = yes ]; then
        LargeXpm=$(Time 1 "$LargeRun" "$Runs" "$Work/large" "$Work/out/large-xpm" xpm)
        IconsXpm=$(Time "$Count" "$IconsRun" "$Runs" "$Work/icons" "$Work/out/icons-xpm" xpm)
    fi
    # Every program reads the same XPM files back: bitloom's.
    LargePng=$(Time 1 "$LargeRun" "$Runs" "$Reference/large" "$Work/out/large-png" png)
    IconsPng=$(Time "$Count" "$IconsRun" "$Runs" "$Reference/icons" "$Work/out/icons-png" png)
    Sizes["$Name"]=$(stat -c %s "$Work/out/large-png/large.png")
    Rows+=("$Name|$LargeXpm|$LargePng|$IconsXpm|$IconsPng")
}
declare -A Sizes

rm -rf "$Work/reference" "$Work/out"
"$Bitloom" -q -d "$Work/reference/large" "$Work/large/large.png"
"$Bitloom" -q -d "$Work/reference/icons" "$Work/icons"/*

BitloomJobs=1
Row "bitloom -j 1" BitloomRun BitloomRun 3 yes
BitloomJobs="$Jobs"
Row "bitloom -j $Jobs" BitloomRun BitloomRun 3 yes
Row "ImageMagick convert / mogrify" ConvertEach MogrifyAll 1 yes
Row "Pillow, one process" PillowAll PillowAll 1 no
rm -rf "$Work/out" "$Work/reference"

echo
echo "One picture of 4000 x 4000 and $Count icons of 48 x 48, on $(nproc) cores; seconds"
echo "(bitloom: the median of 3 runs; the others one run)"
echo
printf '| %-30s | %12s | %12s | %12s | %12s |\n' program "4000² to XPM" "4000² to PNG" \
    "icons to XPM" "icons to PNG"
printf '|%s|%s|%s|%s|%s|\n' "--------------------------------" "--------------" \
    "--------------" "--------------" "--------------"
for Line in "${Rows[@]}"; do
    IFS='|' read -r Name A B C D <<<"$Line"
    printf '| %-30s | %12s | %12s | %12s | %12s |\n' "$Name" "$A" "$B" "$C" "$D"
done | awk -F'|' -v OFS='|' '{ for (i = 3; i <= 6; ++i) if ($i ~ /[0-9]/) $i = sprintf(" %12.3f ", $i); print }'
echo
echo "The 4000 x 4000 picture written as PNG, bytes:"
for Name in "bitloom -j 1" "ImageMagick convert / mogrify" "Pillow, one process"; do
    printf '  %-30s %12s\n' "$Name" "${Sizes[$Name]}"
done
