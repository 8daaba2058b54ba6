#!/usr/bin/env bash
# A photo of many colours (4000 x 4000, hundreds of thousands of colours) from PNG to XPM and
# back to PNG, with bitloom (losslessly, keys as long as the colours need), ImageMagick (which
# reduces the colours) and libXpm (reading and writing the XPM file bitloom wrote), and prints
# the times, the XPM files' sizes and whether the way back gives the photo's pixels.
#
#   bench/xpm_photo_bench.sh            RUNS=3 by default
#
# BITLOOM and CONVERT name the programs as bench/bench_setup.sh says; CC builds the small libXpm
# program (apt-get install libxpm-dev); WORK is the scratch folder.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/bench_setup.sh
Runs="${RUNS:-3}"
Cc="${CC:-cc}"
RequirePrograms xpm_photo_bench "apt-get install imagemagick" "$Bitloom" "$Convert"

# The photo: a plasma fractal with noise, 8 bits a channel (so that the way back can give every
# pixel), millions of colours.
if [ ! -f "$Work/photo.png" ]; then
    "$Convert" -seed 5 -size 4000x4000 plasma: -attenuate 0.3 +noise Gaussian \
        -depth 8 -define png:color-type=2 "$Work/photo.png"
fi
# libXpm's reading and writing of one file, without a window system.
cat >"$Work/xpmcopy.c" <<'C'
#include <X11/xpm.h>
#include <stdio.h>
int main(int argc, char** argv)
{
    XpmImage Image;
    if (argc != 3 || XpmReadFileToXpmImage(argv[1], &Image, NULL) != XpmSuccess
        || XpmWriteFileFromXpmImage(argv[2], &Image, NULL) != XpmSuccess)
        return fprintf(stderr, "xpmcopy: failed\n"), 1;
    return 0;
}
C
"$Cc" -O2 -o "$Work/xpmcopy" "$Work/xpmcopy.c" -lXpm

Now() { date +%s%N; }
Median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
# Runs the command $2.. $Runs times and prints its median time in seconds under the label $1.
Time() {
    local Label="$1" Times=() Round Start
    shift
    for ((Round = 0; Round < Runs; ++Round)); do
        Start=$(Now)
        if ! "$@" >/dev/null 2>&1; then
            printf '%-44s %8s\n' "$Label" "fails"
            return
        fi
        Times+=("$(awk "BEGIN { printf \"%.3f\", ($(Now) - $Start) / 1e9 }")")
    done
    printf '%-44s %8s s\n' "$Label" "$(Median "${Times[@]}")"
}
Same() { "$Convert" "$1" "$2" -metric AE -compare -format '%[distortion]' info: 2>/dev/null || true; }

echo "colours: $("$Convert" "$Work/photo.png" -format '%k' info:)"
Time "bitloom PNG -> XPM" "$Bitloom" -f -q -o "$Work/bitloom.xpm" "$Work/photo.png"
Time "bitloom XPM -> PNG" "$Bitloom" -f -q -o "$Work/bitloom.png" "$Work/bitloom.xpm"
Time "ImageMagick PNG -> XPM" "$Convert" "$Work/photo.png" "$Work/magick.xpm"
Time "ImageMagick XPM -> PNG (its own XPM)" "$Convert" "$Work/magick.xpm" "$Work/magick.png"
Time "ImageMagick XPM -> PNG (bitloom's XPM)" "$Convert" "$Work/bitloom.xpm" "$Work/magick-of-bitloom.png"
Time "libXpm read + write (bitloom's XPM)" "$Work/xpmcopy" "$Work/bitloom.xpm" "$Work/libxpm.xpm"
Time "bitloom XPM -> PNG (libXpm's XPM)" "$Bitloom" -f -q -o "$Work/libxpm.png" "$Work/libxpm.xpm"
for File in bitloom.xpm magick.xpm libxpm.xpm; do
    [ -f "$Work/$File" ] || continue
    printf '%-44s %8s MB\n' "size of $File" "$(awk "BEGIN { printf \"%.1f\", $(stat -c %s "$Work/$File") / 1e6 }")"
done
for File in bitloom.png magick.png magick-of-bitloom.png libxpm.png; do
    [ -f "$Work/$File" ] || continue
    printf '%-44s %8s\n' "pixels unlike the photo: $File" "$(Same "$Work/photo.png" "$Work/$File")"
done
