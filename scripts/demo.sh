#!/usr/bin/env bash
# Installs what is missing, builds the demo and what it runs, then runs the end-to-end demo
# (against the modem simulator in a temporary root when no modem is plugged in).
# Options are passed to the demo (build/tools/demo/corvilo-demo --help).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target corvilo-demo
exec build/tools/demo/corvilo-demo "$@"
