#!/usr/bin/env bash
# Builds the system and runs the end-to-end demo in a temporary root.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
if [ -x build/tools/demo/corvilo-demo ]; then
  exec build/tools/demo/corvilo-demo "$@"
fi
echo "demo: the end-to-end demo is not built yet; running the self-checks instead"
cd build && ctest -j "$(nproc)" --output-on-failure
