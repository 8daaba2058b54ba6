#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, then the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
# BITLOOM_JOBS caps the parallel jobs on a shared machine.
Jobs="${BITLOOM_JOBS:-$(nproc)}"
export QT_QPA_PLATFORM=offscreen

echo "== Qt headers stay inside the Qt implementation folder"
if grep -rn --include='*.h' --include='*.cpp' -E '^\s*#\s*include\s*<Q' \
    app base cli files formats ui platform/core platform/window/*.h; then
    echo "A Qt header is included outside platform/window/qt." >&2
    exit 1
fi

echo "== Formatting of the sources (the root .clang-format)"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
else
    find app base bench cli desktop files formats platform tests ui version \( -name '*.cpp' -o -name '*.h' \) -print0 \
        | xargs -0 clang-format --dry-run --Werror
fi

echo "== Build and test"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBITLOOM_WERROR=ON
cmake --build build/test -j "$Jobs"
ctest --test-dir build/test --output-on-failure -j "$Jobs" --timeout 600
scripts/test-x11.sh build/test
scripts/test-package.sh

echo "== Sanitizer build (address, undefined) and test"
CC=clang CXX=clang++ cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DBITLOOM_WERROR=ON \
    -DBITLOOM_SANITIZE=ON -DBITLOOM_FUZZ=ON -DBITLOOM_BENCH=OFF
cmake --build build/sanitize -j "$Jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build/sanitize --output-on-failure -j "$Jobs" --timeout 900
