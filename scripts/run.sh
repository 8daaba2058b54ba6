#!/usr/bin/env bash
# Sets up, builds (Release) and starts Bitloom; the arguments go to the program, so that
# scripts/run.sh picture.bmp opens that file.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBITLOOM_TESTS=OFF -DBITLOOM_BENCH=OFF
cmake --build build/release --target Bitloom -j "$(nproc)"
exec build/release/app/Bitloom "$@"
