# The set-up the batch benchmarks share, read with "source" from the project's root: the sizes
# (COUNT, JOBS), the programs (BITLOOM, made as a Release build under build/release when not
# given; CONVERT and MOGRIFY, Debian's ImageMagick) and the scratch folder (WORK, else a new
# temporary folder removed at the end).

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

# Ends the benchmark $1 with the install hint $2 unless every program after them is there.
RequirePrograms()
{
    local Bench="$1" Hint="$2"
    shift 2
    for Program in "$@"; do
        if [ ! -x "$Program" ]; then
            echo "$Bench: $Program is missing ($Hint)" >&2
            exit 1
        fi
    done
}

Work="${WORK:-$(mktemp -d)}"
if [ -z "${WORK:-}" ]; then
    trap 'rm -rf "$Work"' EXIT
fi
