#!/usr/bin/env bash
# Builds every libFuzzer target with clang and runs each for the given number of seconds
# (default 60), starting from its seed corpus. Fails on the first crash, leak or timeout.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${JOBS:-$(nproc)}

targets=$(find fuzz -mindepth 2 -maxdepth 2 -name CMakeLists.txt -printf '%h\n' | sort)
if [ -z "$targets" ]; then
  echo "no fuzz targets"
  exit 0
fi

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
fuzzers=$(ninja -C build/fuzz -t targets all | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\): .*/\1/p' | sort -u)
# shellcheck disable=SC2086
ninja -C build/fuzz -j "$jobs" $fuzzers

for dir in $targets; do
  name=$(basename "$dir")
  work="build/fuzz/corpus/$name"
  mkdir -p "$work"
  [ -d "$dir/seeds" ] && cp -n "$dir"/seeds/* "$work"/ 2>/dev/null || true
  echo "-- fuzz_$name for ${seconds}s"
  log="build/fuzz/$name.log"
  status=0
  "build/fuzz/fuzz/$name/fuzz_$name" "$work" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="build/fuzz/$name-" \
    >"$log" 2>&1 || status=$?
  grep -E '^stat::number_of_executed_units' "$log" || true
  if [ "$status" -ne 0 ]; then
    grep -E '==[0-9]+==|SUMMARY|runtime error|Test unit written' "$log" | head -20
    echo "fuzz_$name failed (status $status); full output in $log"
    exit 1
  fi
done
