#!/usr/bin/env bash
# Installs what is missing, builds the main application and what it runs with, then runs the main
# window end to end: Corvilo connects and disconnects a (simulated, when no modem is plugged in)
# Halvik TR620 on an X server of its own; pictures and Corvilo's log go to build/demo/.
# Options are passed to the demo: --simulator (even with a modem plugged in), --verbose;
# `--cli` runs the demo without the main application (build/tools/demo/corvilo-demo --cli --help).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target corvilo-demo
exec build/tools/demo/corvilo-demo "$@"
