#!/usr/bin/env bash
# Runs the window tests that need a real X server with a window manager: starts Xvfb on a free
# display and openbox on it, runs the tests at scale factors 1 and 2, and stops both whatever
# happens. Usage: scripts/test-x11.sh BUILD_DIR (a build with the tests, such as build/test).
set -euo pipefail
cd "$(dirname "$0")/.."

Build="${1:?usage: scripts/test-x11.sh BUILD_DIR}"
scripts/setup.sh
Tests="$Build/tests/bitloom_x11_tests"
if [ ! -x "$Tests" ]; then
    echo "No $Tests: build the tests first." >&2
    exit 1
fi

Work="$(mktemp -d)"
ServerPid=""
ManagerPid=""
Stop()
{
    for Pid in $ManagerPid $ServerPid; do
        kill "$Pid" 2>/dev/null || true
    done
    for Pid in $ManagerPid $ServerPid; do
        wait "$Pid" 2>/dev/null || true
    done
    rm -rf "$Work"
}
trap Stop EXIT

# Waits up to $2 seconds for the command $1 to succeed.
WaitFor()
{
    local Deadline=$((SECONDS + $2))
    until eval "$1"; do
        if [ $SECONDS -ge $Deadline ]; then
            return 1
        fi
        sleep 0.1
    done
}

# Xvfb picks a free display and writes its number to the file once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$Work/display" \
    >"$Work/xvfb.log" 2>&1 &
ServerPid=$!
if ! WaitFor '[ -s "$Work/display" ] || ! kill -0 $ServerPid 2>/dev/null' 30 \
    || [ ! -s "$Work/display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$Work/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(head -n 1 "$Work/display")"

# Its own settings, so that nothing of the user's set-up takes part.
mkdir -p "$Work/config"
export XDG_CONFIG_HOME="$Work/config" XDG_RUNTIME_DIR="$Work"
openbox --sm-disable >"$Work/openbox.log" 2>&1 &
ManagerPid=$!
# The tests wait for the window manager themselves, with a deadline of their own.

Status=0
for Scale in 1 2; do
    echo "== Real X server tests on $DISPLAY at scale factor $Scale"
    if ! QT_SCALE_FACTOR=$Scale QT_QPA_PLATFORM=xcb "$Tests"; then
        Status=1
    fi
done
if [ $Status -ne 0 ]; then
    echo "-- openbox said:" >&2
    cat "$Work/openbox.log" >&2
fi
exit $Status
