#!/usr/bin/env bash
# Installs what is missing, builds only what the run needs (the programs, their plug-ins and data,
# the modem simulator and the demo; no tests, benchmarks or fuzzers), then plays a new user's first
# run on the simulated Halvik TR620 (when no modem is plugged in): the programs installed into a
# temporary root, a new home folder, no profile; Corvilo starts the configurator by itself, and a
# driver acts only through the windows (accessibility tree) on an X server of its own. Pictures of
# each step, the logs and the modem's transcript go to build/demo/.
# Options are passed to the demo: --simulator (even with a modem plugged in), --verbose,
# --modem=halvik-tr620g, --wrong-pin=PIN; `--hand-over` runs the main window with a stored profile
# and the configurator's hand-over by dbus-send; `--cli` runs without the main application.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVILO_TESTS=OFF -DCORVILO_BENCH=OFF >/dev/null
log=build/demo-build.log
cmake --build build -j "$(nproc)" | tee "$log"
# Ninja numbers its steps [done/total]: the last line's total is the count of targets built.
built=$(sed -n 's/^\[[0-9]*\/\([0-9]*\)\].*/\1/p' "$log" | tail -n 1)
echo "demo: built ${built:-0} targets"
exec build/tools/demo/corvilo-demo "$@"
