#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UBSan, runs every test, then runs each fuzz target
# for a bounded time on its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVILO_SANITIZE=ON
cmake --build build-asan -j "$jobs"
(cd build-asan && ctest -j "$jobs" --output-on-failure --timeout 300)

bash scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
