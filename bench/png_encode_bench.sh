#!/usr/bin/env bash
# Writes PNG files with bitloom, Pillow (Image.save with its defaults) and netpbm's pamtopng,
# taking turns in each of RUNS rounds, and prints for each picture the median time, the spread
# of the runs, bitloom's time over each peer's, the files' sizes and each program's peak memory.
# The pictures: a noisy 4000 x 4000 picture with alpha (smooth shades, noise in the low four
# bits, alpha in blocks), a smooth 4000 x 4000 one without alpha, a 256 x 256 icon with a
# transparent corner and a set of 48 x 48 icons of every kind (posterized, reduced to a colour
# table, dithered, with transparent corners, some of more than 256 colours).
#
#   bench/png_encode_bench.sh             5 rounds, 500 icons
#   RUNS=9 COUNT=200 bench/png_encode_bench.sh
#
# bitloom reads BMP files (32-bit with alpha where the picture has it) and converts one file at
# a time (-j 1), the icons in one process; Pillow reads the same BMP files, the icons in one
# Python process; pamtopng reads PAM files, one process a file, as it works. Times are wall
# clock, from start to end of the process (of the one process for the icons).
#
# BITLOOM (default: a Release build under build/release, made when missing), CONVERT (default:
# Debian's ImageMagick, to make the pictures), PYTHON (default: /usr/bin/python3 with Debian's
# python3-pil) and PAMTOPNG (default: /usr/bin/pamtopng, package netpbm) name the programs; WORK
# the scratch folder (default: a new temporary folder, removed at the end; a folder given is
# kept, and so are the pictures made in it).
set -euo pipefail
cd "$(dirname "$0")/.."

COUNT="${COUNT:-500}"
source bench/bench_setup.sh
Runs="${RUNS:-5}"
Python="${PYTHON:-/usr/bin/python3}"
Pamtopng="${PAMTOPNG:-/usr/bin/pamtopng}"
Time=/usr/bin/time
RequirePrograms png_encode_bench "apt-get install imagemagick python3-pil netpbm time" \
    "$Bitloom" "$Convert" "$Python" "$Pamtopng" "$Time"
"$Python" -c 'import PIL' 2>/dev/null || {
    echo "png_encode_bench: $Python has no Pillow (apt-get install python3-pil)" >&2
    exit 1
}

# The large pictures, written as PAM by Python (a few seconds), then as BMP by ImageMagick.
Pictures="$Work/pictures"
mkdir -p "$Pictures"
if [ ! -f "$Pictures/noisy.bmp" ] || [ ! -f "$Pictures/smooth.bmp" ]; then
    "$Python" - "$Pictures" <<'EOF'
import os, random, sys
folder = sys.argv[1]
side = 4000
rows = random.Random(1)
reds = bytes(x * 255 // side for x in range(side))
noise_mask = int.from_bytes(bytes([15, 15, 15, 0]) * side, "little")
def header(depth, kind):
    return b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n" % (
        side, side, depth, kind)
with open(os.path.join(folder, "noisy.pam"), "wb") as out:
    out.write(header(4, b"RGB_ALPHA"))
    for y in range(side):
        row = bytearray(side * 4)
        row[0::4] = reds
        row[1::4] = bytes([y * 255 // side]) * side
        row[2::4] = bytes([128]) * side
        row[3::4] = bytes(255 if (x // 100 + y // 100) & 1 else 0 for x in range(side))
        noise = int.from_bytes(rows.randbytes(side * 4), "little") & noise_mask
        out.write((int.from_bytes(row, "little") ^ noise).to_bytes(side * 4, "little"))
with open(os.path.join(folder, "smooth.pam"), "wb") as out:
    out.write(header(3, b"RGB"))
    for y in range(side):
        row = bytearray(side * 3)
        row[0::3] = reds
        row[1::3] = bytes([y * 255 // side]) * side
        row[2::3] = bytes((x + y) * 255 // (2 * side) for x in range(side))
        out.write(row)
EOF
    "$Convert" "$Pictures/noisy.pam" -define bmp:format=bmp4 "$Pictures/noisy.bmp"
    "$Convert" "$Pictures/smooth.pam" "BMP3:$Pictures/smooth.bmp"
fi
if [ ! -f "$Pictures/icon256.bmp" ]; then
    "$Convert" -seed 5 -size 256x256 plasma: -posterize 6 -alpha set -region 40x40+0+0 \
        -alpha transparent +region "$Pictures/icon256.png"
    "$Convert" "$Pictures/icon256.png" -define bmp:format=bmp4 "$Pictures/icon256.bmp"
    "$Convert" "$Pictures/icon256.png" "$Pictures/icon256.pam"
    rm "$Pictures/icon256.png"
fi
# One ImageMagick run an icon, each of its own seed: plasma: repeats itself within one run.
Icons="$Work/icons"
if [ "$(find "$Icons" -name '*.bmp' 2>/dev/null | wc -l)" -ne "$Count" ]; then
    rm -rf "$Icons"
    mkdir -p "$Icons"
    seq 0 $((Count - 1)) | xargs -P "$Jobs" -I{} bash -c '
        Index={} Convert="$1" Icons="$2"
        case $((Index % 5)) in
        0) Kind=(-posterize 4 -alpha set -region 16x16+0+0 -alpha transparent +region) ;;
        1) Kind=(-colors 60) ;;
        2) Kind=(-posterize 8) ;;
        3) Kind=(-posterize 16) ;;
        4) Kind=(-colors 200) ;;
        esac
        Name=$(printf "%s/icon-%04d" "$Icons" "$Index")
        "$Convert" -seed $((Index + 100)) -size 48x48 plasma: "${Kind[@]}" "$Name.png"
        "$Convert" "$Name.png" -define bmp:format=bmp4 "$Name.bmp"
        "$Convert" "$Name.png" "$Name.pam"
        rm "$Name.png"' _ "$Convert" "$Icons"
fi

Now() { date +%s%N; }
Calc() { awk "BEGIN { printf \"%.9f\", $1 }"; }
Median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
Least() { printf '%s\n' "$@" | sort -g | head -n 1; }
Most() { printf '%s\n' "$@" | sort -g | tail -n 1; }

# The programs, each given a picture's name (or "icons") and an output folder; each process
# runs under Wrap, which is empty while timing and /usr/bin/time in a last round of its own,
# which finds the peak memory (the largest of pamtopng's processes for the icons).
Wrap=()
BitloomRun() {
    if [ "$1" = icons ]; then
        "${Wrap[@]}" "$Bitloom" -q -j 1 --to png -d "$2" "$Icons"/*.bmp
    else
        "${Wrap[@]}" "$Bitloom" -q -j 1 -o "$2/$1.png" "$Pictures/$1.bmp"
    fi
}
PillowRun() {
    "${Wrap[@]}" "$Python" - "$1" "$2" "$Pictures" "$Icons" <<'EOF'
import glob, os, sys
from PIL import Image
name, dest, pictures, icons = sys.argv[1:]
files = sorted(glob.glob(os.path.join(icons, "*.bmp"))) if name == "icons" else [
    os.path.join(pictures, name + ".bmp")]
for path in files:
    stem = os.path.splitext(os.path.basename(path))[0]
    Image.open(path).save(os.path.join(dest, stem + ".png"), "PNG")
EOF
}
PamtopngRun() {
    local File
    if [ "$1" = icons ]; then
        for File in "$Icons"/*.pam; do
            "${Wrap[@]}" "$Pamtopng" "$File" >"$2/$(basename "${File%.pam}").png"
        done
    else
        "${Wrap[@]}" "$Pamtopng" "$Pictures/$1.pam" >"$2/$1.png"
    fi
}

Programs=(bitloom Pillow pamtopng)
declare -A Run=([bitloom]=BitloomRun [Pillow]=PillowRun [pamtopng]=PamtopngRun)
declare -A Times Memory Sizes
Subjects=(icon256 icons noisy smooth)
Out="$Work/out"
# Runs $1 on $2 into a new output folder, sets Seconds to the time it took and checks that it
# made its files.
Seconds=0
RunOnce() {
    local Program="$1" Subject="$2" Made Want=1 Start End
    rm -rf "$Out"
    mkdir -p "$Out"
    sync
    Start=$(Now)
    "${Run[$Program]}" "$Subject" "$Out"
    End=$(Now)
    Seconds=$(Calc "($End - $Start) / 1e9")
    Made=$(find "$Out" -name '*.png' | wc -l)
    [ "$Subject" = icons ] && Want=$Count
    if [ "$Made" -ne "$Want" ]; then
        echo "png_encode_bench: $Program made $Made files of $Subject instead of $Want" >&2
        exit 1
    fi
}
for ((Round = 0; Round < Runs; ++Round)); do
    for Subject in "${Subjects[@]}"; do
        for Program in "${Programs[@]}"; do
            RunOnce "$Program" "$Subject"
            Times[$Program.$Subject]+=" $Seconds"
            Sizes[$Program.$Subject]=$(cat "$Out"/*.png | wc -c)
        done
    done
done
Wrap=("$Time" -f %M -a -o "$Work/peak")
for Subject in "${Subjects[@]}"; do
    for Program in "${Programs[@]}"; do
        rm -f "$Work/peak"
        RunOnce "$Program" "$Subject"
        Memory[$Program.$Subject]=$(sort -g "$Work/peak" | tail -n 1)
    done
done

echo
echo "PNG files written, $Runs rounds taking turns; seconds (median, least to most of the runs),"
echo "bytes (of all $Count icons together), peak resident memory of the process in KiB"
echo
printf '| %-18s | %-8s | %9s | %19s | %14s | %11s | %10s |\n' picture program median \
    "spread" "bitloom/peer" bytes "peak KiB"
printf '|%s|%s|%s|%s|%s|%s|%s|\n' "--------------------" "----------" "-----------" \
    "---------------------" "----------------" "-------------" "------------"
declare -A Label=([icon256]="256 x 256 icon" [icons]="$Count icons 48 x 48" \
    [noisy]="4000 x 4000 noisy" [smooth]="4000 x 4000 smooth")
for Subject in "${Subjects[@]}"; do
    read -r -a Ours <<<"${Times[bitloom.$Subject]}"
    OurMedian=$(Median "${Ours[@]}")
    for Program in "${Programs[@]}"; do
        read -r -a These <<<"${Times[$Program.$Subject]}"
        Middle=$(Median "${These[@]}")
        Ratio=-
        [ "$Program" != bitloom ] && Ratio=$(awk "BEGIN { printf \"%.2f\", $OurMedian / $Middle }")
        printf '| %-18s | %-8s | %9.3f | %8.3f to %7.3f | %14s | %11s | %10s |\n' \
            "${Label[$Subject]}" "$Program" "$Middle" "$(Least "${These[@]}")" \
            "$(Most "${These[@]}")" "$Ratio" "${Sizes[$Program.$Subject]}" \
            "${Memory[$Program.$Subject]}"
    done
done
