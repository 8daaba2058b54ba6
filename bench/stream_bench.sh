#!/usr/bin/env bash
# Sets bitloom beside its peers on large pictures, for wall time and peak memory: each row runs
# ours and its peers in turn, one process a run, ROUNDS times (the order reversed every other
# round), and prints for each program the median and the spread (min-max) of both, and the
# ratio of our median to the peer's. Every output is decoded by Pillow after its run, so that a
# run that failed is never counted as a fast one.
#
#   1  thumbnails of 256 px: a 4000 x 4000 BMP, a 1024 x 1024 PNG, a 180 x 180 XPM and 200
#      icons of 48 x 48 (a process each), against gdk-pixbuf-thumbnailer
#   2  8000 x 8000 BMP to PNG and PNG to BMP, against GdkPixbuf, Pillow and ImageMagick
#   3  a 4000 x 4000 RGBA picture of noise to PNG, from a 32-bit BMP and from a PNG, against
#      Pillow, with each peak beside the picture's size (the target: at most 1.5 times)
#   4  a 4000 x 4000 BMP read and written again as BMP, against GdkPixbuf and Pillow
#   5  things that are no picture, from a pipe: the time and peak memory before the refusal,
#      and the exit status (ours only)
#
#   bench/stream_bench.sh              every row on a quiet machine
#   bench/stream_bench.sh loaded       every row with the cores outside CORES kept busy
#   bench/stream_bench.sh both         the quiet table, then the loaded one
#   ROUNDS=3 ROWS=2,3 bench/stream_bench.sh
#   LOAD=stream bench/stream_bench.sh loaded
#
# ROUNDS (7) is the number of runs of each program; CORES (2,3) the cores that every timed
# process is pinned to, as taskset takes them; ROWS (1,2,3,4,5) the rows to run; LOAD (cpu) the
# kind of competing load, cpu or stream (memory traffic). BITLOOM
# (default: a Release build under build/release, made when missing) and CONVERT (Debian's
# /usr/bin/convert, package imagemagick) name the programs, PYTHON (/usr/bin/python3, with
# python3-pil, python3-gi and gir1.2-gdkpixbuf-2.0) the Python for the peers, THUMBNAILER
# (/usr/bin/gdk-pixbuf-thumbnailer, package libgdk-pixbuf2.0-bin) the thumbnailer; the loaded
# mode needs stress-ng. WORK is the scratch folder (default: a new temporary folder, removed
# at the end; a folder given is kept, and so are the pictures made in it for the next run).
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/bench_setup.sh
Python="${PYTHON:-/usr/bin/python3}"
Thumbnailer="${THUMBNAILER:-/usr/bin/gdk-pixbuf-thumbnailer}"
Rounds="${ROUNDS:-7}"
Cores="${CORES:-2,3}"
Rows="${ROWS:-1,2,3,4,5}"
Mode="${1:-quiet}"
Load="${LOAD:-cpu}"
if [[ ! "$Mode" =~ ^(quiet|loaded|both)$ || ! "$Load" =~ ^(cpu|stream)$ ]]; then
    echo "stream_bench: the mode is quiet, loaded or both, and LOAD cpu or stream" >&2
    exit 2
fi
RequirePrograms stream_bench \
    "apt-get install imagemagick python3-pil python3-gi gir1.2-gdkpixbuf-2.0 libgdk-pixbuf2.0-bin" \
    "$Bitloom" "$Convert" "$Python" "$Thumbnailer" /usr/bin/taskset
if [ "$Mode" != quiet ]; then
    RequirePrograms stream_bench "apt-get install stress-ng" /usr/bin/stress-ng
fi
"$Python" -c 'import PIL, gi; gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf' 2>/dev/null || {
    echo "stream_bench: $Python lacks Pillow or GdkPixbuf" \
        "(apt-get install python3-pil python3-gi gir1.2-gdkpixbuf-2.0)" >&2
    exit 1
}

# The pictures, made by ImageMagick once per WORK folder. The photo-like ones are plasma
# fractals of a quarter of the size, enlarged smoothly; the noisy one has random channels and
# alpha, which no encoder can shrink much.
Pictures="$Work/stream"
mkdir -p "$Pictures"
# Two runs in one WORK folder would remove each other's outputs.
exec 9>"$Work/stream.lock"
flock -n 9 || {
    echo "stream_bench: another run uses $Work" >&2
    exit 1
}
Make() {
    local File="$1"
    shift
    [ -f "$Pictures/$File" ] || "$Convert" "$@"
}
Make photo-4000.bmp -seed 3 -size 1000x1000 plasma: -resize 400% -type TrueColor \
    "BMP3:$Pictures/photo-4000.bmp"
Make photo-8000.bmp -seed 4 -size 2000x2000 plasma: -resize 400% -type TrueColor \
    "BMP3:$Pictures/photo-8000.bmp"
Make photo-8000.png "$Pictures/photo-8000.bmp" -define png:color-type=2 \
    "PNG24:$Pictures/photo-8000.png"
Make photo-1024.png -seed 5 -size 256x256 plasma: -resize 400% -define png:color-type=2 \
    "PNG24:$Pictures/photo-1024.png"
Make photo-180.xpm -seed 6 -size 180x180 plasma: -colors 256 "$Pictures/photo-180.xpm"
Make noise-4000.bmp -seed 7 -size 4000x4000 xc: +noise Random -alpha set -channel A \
    +noise Random +channel -define bmp:format=bmp4 "BMP:$Pictures/noise-4000.bmp"
Make noise-4000.png "$Pictures/noise-4000.bmp" -define png:color-type=6 \
    "PNG32:$Pictures/noise-4000.png"
if [ "$(find "$Pictures/icons" -name '*.png' 2>/dev/null | wc -l)" -ne 200 ]; then
    rm -rf "$Pictures/icons"
    mkdir -p "$Pictures/icons"
    Seeds=()
    for ((Index = 0; Index < 200; ++Index)); do Seeds+=("plasma:"); done
    "$Convert" -seed 8 -size 48x48 "${Seeds[@]}" -alpha set -region 12x12+0+0 \
        -alpha transparent +region -define png:color-type=6 +adjoin "$Pictures/icons/icon-%03d.png"
fi
# The things that are no picture: random bytes, a text, a BMP header that claims 8000 x 8000
# pixels of 24 bits followed by only 1 MiB of them, and a PNG file cut after 1 MiB.
[ -f "$Pictures/random.bin" ] || head -c 16M /dev/urandom >"$Pictures/random.bin"
[ -f "$Pictures/text.txt" ] || seq 1 2000000 | sed 's/$/ a line of text/' >"$Pictures/text.txt"
[ -f "$Pictures/huge-cut.bmp" ] || "$Python" - "$Pictures/huge-cut.bmp" <<'EOF'
import struct, sys
Width, Height, Stride = 8000, 8000, 8000 * 3
Pixels = Stride * Height
# The file header says 54 + Pixels bytes and the info header a plain 24-bit picture.
Header = b"BM" + struct.pack("<IHHI", 54 + Pixels, 0, 0, 54)
Header += struct.pack("<IiiHHIIiiII", 40, Width, Height, 1, 24, 0, Pixels, 2835, 2835, 0, 0)
with open(sys.argv[1], "wb") as File:
    File.write(Header + bytes(range(256)) * 4096)
EOF
[ -f "$Pictures/png-cut.png" ] || head -c 1M "$Pictures/photo-8000.png" >"$Pictures/png-cut.png"

# Three small Python programs: Measure runs a command and writes its wall time, its peak
# resident memory (of it and the children it waited for, in KiB) and its exit status to a
# file; Check decodes an output (a file, or every file of a folder) and checks its size (WxH,
# or the range LEAST-MOST of both sides) and mode; Peer converts one file with Pillow or
# GdkPixbuf (with no file, it only starts, for the baseline).
cat >"$Work/measure.py" <<'EOF'
import os, sys, time
Result, Command = sys.argv[1], sys.argv[2:]
Start = time.perf_counter()
Child = os.posix_spawnp(Command[0], Command, os.environ)
_, Status, Usage = os.wait4(Child, 0)
Wall = time.perf_counter() - Start
with open(Result, "w") as File:
    File.write(f"{Wall:.6f} {Usage.ru_maxrss} {os.waitstatus_to_exitcode(Status)}\n")
EOF
cat >"$Work/check.py" <<'EOF'
import os, sys
from PIL import Image
Image.MAX_IMAGE_PIXELS = None
Path, Count, Size, Mode = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
Files = [os.path.join(Path, Name) for Name in sorted(os.listdir(Path))] if os.path.isdir(Path) else [Path]
if len(Files) != Count:
    sys.exit(f"{Path}: {len(Files)} files instead of {Count}")
for Name in Files:
    try:
        Picture = Image.open(Name)
        Picture.load()
    except Exception as Error:
        sys.exit(f"{Name}: {Error}")
    with Picture:
        if "-" in Size:
            Least, Most = map(int, Size.split("-"))
            Fits = all(Least <= Side <= Most for Side in Picture.size)
        else:
            Fits = "%dx%d" % Picture.size == Size
        if not Fits or Mode not in ("-", Picture.mode):
            sys.exit(f"{Name}: {Picture.size} {Picture.mode} instead of {Size} {Mode}")
EOF
cat >"$Work/peer.py" <<'EOF'
import sys
Library = sys.argv[1]
if Library == "pillow":
    from PIL import Image
    Image.MAX_IMAGE_PIXELS = None
    if len(sys.argv) > 2:
        Image.open(sys.argv[2]).save(sys.argv[3])
else:
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    if len(sys.argv) > 2:
        Format = sys.argv[3].rsplit(".", 1)[1]
        GdkPixbuf.Pixbuf.new_from_file(sys.argv[2]).savev(sys.argv[3], Format, [], [])
EOF

# The programs of the rows: each sets Cmd to the command that makes $2 of $1 (a folder of
# icons for both, in the icon rows). ImageMagick writes 24-bit BMP files as the others do.
Ours() { Cmd=("$Bitloom" -q -f -o "$2" "$1"); }
OursThumbnail() { Cmd=("$Bitloom" -q --thumbnail 256 "$1" "$2"); }
GdkThumbnail() { Cmd=("$Thumbnailer" -s 256 "$1" "$2"); }
# The icon rows' loop: $1 the program, $2 the icons, $3 the outputs' folder, then the options.
# shellcheck disable=SC2016 # Expanded by the inner shell.
EachIcon='mkdir -p "$3" && for File in "$2"/*.png; do
    "$1" "${@:4}" "$File" "$3/${File##*/}" || exit 1
done'
OursIcons() { Cmd=(bash -c "$EachIcon" each "$Bitloom" "$1" "$2" -q --thumbnail 256); }
GdkIcons() { Cmd=(bash -c "$EachIcon" each "$Thumbnailer" "$1" "$2" -s 256); }
Pillow() { Cmd=("$Python" "$Work/peer.py" pillow "$1" "$2"); }
GdkPixbuf() { Cmd=("$Python" "$Work/peer.py" gdk "$1" "$2"); }
Magick() {
    local Target="$2"
    [ "${2##*.}" = bmp ] && Target="BMP3:$2"
    Cmd=("$Convert" "$1" "$Target")
}
declare -A Label=([Ours]=bitloom [OursThumbnail]=bitloom [OursIcons]=bitloom
    [GdkThumbnail]=gdk-pixbuf-thumbnailer [GdkIcons]=gdk-pixbuf-thumbnailer
    [Pillow]=Pillow [GdkPixbuf]=GdkPixbuf [Magick]="ImageMagick")

Median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
Least() { printf '%s\n' "$@" | sort -g | head -n 1; }
Most() { printf '%s\n' "$@" | sort -g | tail -n 1; }
Calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }
# The spread of the values after $1 (the digits to print) as (min-max).
Spread() {
    local Digits="$1"
    shift
    printf "(%.${Digits}f-%.${Digits}f)" "$(Least "$@")" "$(Most "$@")"
}
Out="$Work/out"

# Runs Cmd pinned to CORES and sets Wall (seconds), Peak (KiB) and Status.
Measure() {
    /usr/bin/taskset -c "$Cores" "$Python" "$Work/measure.py" "$Work/result" "${Cmd[@]}"
    read -r Wall Peak Status <"$Work/result"
}

# One row: its title, the input, the output's name, what Check must find in it (count, size,
# mode), then the programs, ours first. Prints the row's table.
Row() {
    local Title="$1" Input="$2" Output="$3" Count="$4" Size="$5" PixelMode="$6"
    shift 6
    local Programs=("$@") Order Round Program
    declare -A TimesOf PeaksOf BytesOf
    for ((Round = 0; Round < Rounds; ++Round)); do
        Order=("${Programs[@]}")
        if ((Round % 2 == 1)); then
            Order=()
            for Program in "${Programs[@]}"; do Order=("$Program" "${Order[@]}"); done
        fi
        for Program in "${Order[@]}"; do
            rm -rf "$Out"
            mkdir -p "$Out"
            "$Program" "$Input" "$Out/$Output"
            Measure
            if [ "$Status" -ne 0 ] || ! "$Python" "$Work/check.py" "$Out/$Output" "$Count" "$Size" "$PixelMode"; then
                echo "stream_bench: ${Label[$Program]} failed (status $Status) on $Title: ${Cmd[*]}" >&2
                exit 1
            fi
            TimesOf[$Program]+=" $Wall"
            PeaksOf[$Program]+=" $(Calc "$Peak / 1024")"
            BytesOf[$Program]=$(du -sb "$Out/$Output" | cut -f1)
        done
    done
    rm -rf "$Out"
    echo
    echo "$Title"
    printf '  %-24s %9s %19s %8s %10s %21s %8s %12s\n' program "time s" "(min-max)" "ours/it" \
        "peak MiB" "(min-max)" "ours/it" "output B"
    local OurTime OurPeak BestTime="" BestPeak="" BestTimeName BestPeakName TimeMedian PeakMedian
    local Shares=""
    for Program in "${Programs[@]}"; do
        # shellcheck disable=SC2086 # The lists are words by design.
        TimeMedian=$(Median ${TimesOf[$Program]})
        # shellcheck disable=SC2086
        PeakMedian=$(Median ${PeaksOf[$Program]})
        local TimeRatio="" PeakRatio=""
        [ -n "${Budget:-}" ] && Shares+=", ${Label[$Program]} $(Calc "$PeakMedian / $Budget")"
        if [ "$Program" = "${Programs[0]}" ]; then
            OurTime="$TimeMedian" OurPeak="$PeakMedian"
        else
            TimeRatio=$(Calc "$OurTime / $TimeMedian") PeakRatio=$(Calc "$OurPeak / $PeakMedian")
            if [ -z "$BestTime" ] || awk "BEGIN { exit !($TimeMedian < $BestTime) }"; then
                BestTime="$TimeMedian" BestTimeName="${Label[$Program]}"
            fi
            if [ -z "$BestPeak" ] || awk "BEGIN { exit !($PeakMedian < $BestPeak) }"; then
                BestPeak="$PeakMedian" BestPeakName="${Label[$Program]}"
            fi
        fi
        # shellcheck disable=SC2086
        printf '  %-24s %9.3f %19s %8s %10.1f %21s %8s %12s\n' "${Label[$Program]}" "$TimeMedian" \
            "$(Spread 3 ${TimesOf[$Program]})" "$TimeRatio" "$PeakMedian" \
            "$(Spread 1 ${PeaksOf[$Program]})" "$PeakRatio" "${BytesOf[$Program]}"
    done
    if ((${#Programs[@]} > 2)); then
        echo "  best peer: $BestTimeName for time (ours/it $(Calc "$OurTime / $BestTime")), $BestPeakName for memory (ours/it $(Calc "$OurPeak / $BestPeak"))"
    fi
    if [ -n "${Budget:-}" ]; then
        echo "  peak over the picture's $Budget MiB: ${Shares#, } (the target for ours: at most 1.5)"
    fi
}

# The rows of things that are no picture: each input is given on a pipe (the zeros without
# end), ours only, under a 4 GiB address space and a minute, so that a converter that keeps
# reading stops all the same; prints the time, the peak and the exit status of each.
Refusals() {
    echo
    echo "5. no picture, from a pipe: bitloom - -o out.png (4 GiB address space, 60 s at most)"
    printf '  %-38s %9s %19s %10s %21s %7s %7s  %s\n' input "time s" "(min-max)" "peak MiB" \
        "(min-max)" status output "message"
    local Name Source Round Message
    for Name in zeros random.bin text.txt huge-cut.bmp png-cut.png; do
        local Times=() Peaks=() Statuses=() Left=none
        Source="cat $Pictures/$Name"
        [ "$Name" = zeros ] && Source="cat /dev/zero"
        for ((Round = 0; Round < Rounds; ++Round)); do
            rm -rf "$Out"
            mkdir -p "$Out"
            # shellcheck disable=SC2016 # Expanded by the inner shell.
            Cmd=(bash -c 'ulimit -v 4194304; $0 2>/dev/null | timeout 60 "$1" -q - -o "$2" 2>"$3"' \
                "$Source" "$Bitloom" "$Out/out.png" "$Work/refusal")
            Measure
            Times+=("$Wall")
            Peaks+=("$(Calc "$Peak / 1024")")
            Statuses+=("$Status")
            [ -e "$Out/out.png" ] && Left=left
        done
        Message=$(head -n 1 "$Work/refusal")
        printf '  %-38s %9.3f %19s %10.1f %21s %7s %7s  %s\n' "$Name ($(Describe "$Name"))" \
            "$(Median "${Times[@]}")" "$(Spread 3 "${Times[@]}")" \
            "$(Median "${Peaks[@]}")" "$(Spread 1 "${Peaks[@]}")" \
            "$(printf '%s\n' "${Statuses[@]}" | sort -u | paste -sd,)" "$Left" "$Message"
    done
    rm -rf "$Out"
}
Describe() {
    case "$1" in
    zeros) echo "/dev/zero, endless" ;;
    random.bin) echo "16 MiB random" ;;
    text.txt) echo "$(($(stat -c %s "$Pictures/text.txt") / 1048576)) MiB text" ;;
    huge-cut.bmp) echo "8000² BMP header, 1 MiB" ;;
    png-cut.png) echo "8000² PNG, cut at 1 MiB" ;;
    esac
}

# The start-up of each peer's Python with nothing converted, part of every Python row.
Baselines() {
    local Library Round Times Peaks
    echo
    echo "Python with the peer's library loaded and nothing converted (part of each of its rows):"
    for Library in pillow gdk; do
        Times=() Peaks=()
        for ((Round = 0; Round < Rounds; ++Round)); do
            Cmd=("$Python" "$Work/peer.py" "$Library")
            Measure
            Times+=("$Wall") Peaks+=("$(Calc "$Peak / 1024")")
        done
        printf '  %-24s %9.3f s %10.1f MiB\n' "$Library" "$(Median "${Times[@]}")" "$(Median "${Peaks[@]}")"
    done
}

Wants() { [[ ",$Rows," == *",$1,"* ]]; }
RunRows() {
    Budget=""
    if Wants 1; then
        Row "1a. thumbnail, 4000 x 4000 24-bit BMP to 256 px PNG" "$Pictures/photo-4000.bmp" \
            out.png 1 256x256 - OursThumbnail GdkThumbnail
        Row "1b. thumbnail, 1024 x 1024 PNG to 256 px PNG" "$Pictures/photo-1024.png" \
            out.png 1 256x256 - OursThumbnail GdkThumbnail
        Row "1c. thumbnail, 180 x 180 XPM (256 colours) to 256 px PNG" "$Pictures/photo-180.xpm" \
            out.png 1 180-256 - OursThumbnail GdkThumbnail
        Row "1d. thumbnails of 200 icons of 48 x 48 PNG, a process each" "$Pictures/icons" \
            icons 200 48-256 - OursIcons GdkIcons
    fi
    if Wants 2; then
        Row "2a. 8000 x 8000 24-bit BMP to PNG" "$Pictures/photo-8000.bmp" out.png 1 8000x8000 RGB \
            Ours GdkPixbuf Pillow Magick
        Row "2b. 8000 x 8000 PNG to 24-bit BMP" "$Pictures/photo-8000.png" out.bmp 1 8000x8000 RGB \
            Ours GdkPixbuf Pillow Magick
    fi
    if Wants 3; then
        # The picture's size: 4000 x 4000 pixels of four bytes.
        Budget=$(Calc "4000 * 4000 * 4 / 1048576")
        Row "3a. 4000 x 4000 RGBA noise, 32-bit BMP to PNG" "$Pictures/noise-4000.bmp" out.png 1 \
            4000x4000 RGBA Ours Pillow
        Row "3b. 4000 x 4000 RGBA noise, PNG to PNG" "$Pictures/noise-4000.png" out.png 1 \
            4000x4000 RGBA Ours Pillow
        Budget=""
    fi
    if Wants 4; then
        Row "4. 4000 x 4000 24-bit BMP to BMP" "$Pictures/photo-4000.bmp" out.bmp 1 4000x4000 RGB \
            Ours GdkPixbuf Pillow
    fi
    if Wants 5; then
        Refusals
    fi
    if Wants 2 || Wants 3 || Wants 4; then
        Baselines
    fi
}

# The competing load: one stress-ng worker on each core outside CORES, of arithmetic (cpu) or
# of copying large arrays (stream), which competes for the memory bus and the shared cache.
LoadPid=""
StartLoad() {
    local Others
    Others=$("$Python" -c '
import os, sys
Pinned = set()
for Part in sys.argv[1].split(","):
    First, _, Last = Part.partition("-")
    Pinned.update(range(int(First), int(Last or First) + 1))
print(",".join(str(Core) for Core in sorted(os.sched_getaffinity(0) - Pinned)))' "$Cores")
    /usr/bin/stress-ng "--$Load" "$(tr ',' '\n' <<<"$Others" | wc -l)" --taskset "$Others" \
        --timeout 6h --quiet &
    LoadPid=$!
    sleep 1
    echo "load: stress-ng --$Load on cores $Others"
}
StopLoad() {
    if [ -n "$LoadPid" ]; then
        kill "$LoadPid" 2>/dev/null || true
        wait "$LoadPid" 2>/dev/null || true
        LoadPid=""
    fi
}
# This trap takes the place of the set-up's, whose removal of a temporary WORK it repeats.
trap 'StopLoad; if [ -z "${WORK:-}" ]; then rm -rf "$Work"; fi' EXIT

Header() {
    echo
    echo "== $1 machine: $Rounds rounds, every process pinned to cores $Cores of $(nproc);" \
        "ours/it is the ratio of the medians =="
}
Started=$(date +%s)
if [ "$Mode" != loaded ]; then
    Header quiet
    RunRows
fi
if [ "$Mode" != quiet ]; then
    StartLoad
    Header loaded
    RunRows
    StopLoad
fi
echo
echo "($(($(date +%s) - Started)) s in all, $(uptime | sed 's/.*load/load/'))"
