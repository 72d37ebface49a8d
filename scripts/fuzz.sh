#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (seconds, default 30).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVILO_FUZZ=ON -DCORVILO_TESTS=OFF -DCORVILO_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzzers

pids=()
names=()
# Each line: the fuzzer, the seconds one input may take, its seed corpus.
while read -r name unit_timeout corpus; do
  [ -n "$name" ] || continue
  work=build-fuzz/corpus/$name
  mkdir -p "$work"
  log=build-fuzz/$name.log
  (cd build-fuzz && ./"$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout="$unit_timeout" \
      -print_final_stats=1 "corpus/$name" "$corpus" >"$name.log" 2>&1) &
  pids+=($!)
  names+=("$name")
done < build-fuzz/fuzzers.txt

failed=0
passed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz: ${names[$i]} ran clean for ${seconds}s"
    passed=$((passed + 1))
  else
    echo "fuzz: ${names[$i]} FAILED"; tail -n 60 "build-fuzz/${names[$i]}.log"
    failed=$((failed + 1))
  fi
done
[ ${#pids[@]} -eq 0 ] || echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
