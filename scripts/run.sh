#!/usr/bin/env bash
# Sets up, builds (Release) and starts Bitloom; the arguments go to the program, so that
# scripts/run.sh picture.bmp opens that file. The program starts in the folder the script was
# started from, so that a relative file name means what it meant there.
set -euo pipefail
Root="$(cd "$(dirname "$0")/.." && pwd)"

(cd "$Root" && scripts/setup.sh)
cmake -S "$Root" -B "$Root/build/release" -DCMAKE_BUILD_TYPE=Release -DBITLOOM_TESTS=OFF \
    -DBITLOOM_BENCH=OFF
cmake --build "$Root/build/release" --target Bitloom -j "$(nproc)"
exec "$Root/build/release/app/Bitloom" "$@"
