#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UBSan, runs every test, checks the Debian package on a
# fresh Debian 12 root (scripts/install-test.sh), then runs each fuzz target
# for a bounded time on its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
# ccache, where installed, keeps a rebuild of an unchanged file from compiling it again.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVILO_SANITIZE=ON "${launcher[@]}"
cmake --build build-asan -j "$jobs"
status=0
(cd build-asan && ctest -j "$jobs" --output-on-failure --timeout 300) | tee build-asan/ctest.log || status=$?
if [ "$status" -ne 0 ]; then
  # A crash, a sanitizer report, a failed check or a time-out fails the run; nothing runs again.
  echo "test: FAILED:"
  sed -n '/The following tests FAILED/,$p' build-asan/ctest.log | sed -n 's/^[[:space:]]*[0-9][0-9]* - /  /p'
  exit 1
fi
tests=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' build-asan/ctest.log | tail -n 1)

# The Debian package, installed into a fresh Debian 12 root that boots its own systemd.
bash scripts/install-test.sh 2>&1 | tee build-asan/install-test.log
installed=$(grep -c '^install-test: passed' build-asan/install-test.log || true)

bash scripts/fuzz.sh "${FUZZ_SECONDS:-30}" | tee build-asan/fuzz.log
fuzzers=$(grep -c 'ran clean' build-asan/fuzz.log || true)
skipped=$(grep -c '\*\*\*Skipped' build-asan/ctest.log || true)
echo "corvilo: $((${tests:-0} - skipped + fuzzers + installed)) passed, 0 failed, $skipped skipped"
