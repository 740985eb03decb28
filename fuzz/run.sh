#!/usr/bin/env bash
# Builds every libFuzzer target with clang and runs each for the given number of seconds
# (default 60), starting from its seed corpus. Targets run side by side, JOBS at a time
# (default: the number of processors). Fails when any target found a crash, leak or timeout.
#
#   fuzz/run.sh 60                        every target for 60 s
#   FUZZ_TARGETS="cookie http_request" fuzz/run.sh 20
#   FUZZ_BUILD=build/mine fuzz/run.sh 10  another build directory (default build/fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${JOBS:-$(nproc)}
build=${FUZZ_BUILD:-build/fuzz}

targets=$(find fuzz -mindepth 2 -maxdepth 2 -name CMakeLists.txt -printf '%h\n' | sort)
if [ -n "${FUZZ_TARGETS:-}" ]; then
  chosen=""
  for name in $FUZZ_TARGETS; do chosen+="fuzz/$name"$'\n'; done
  targets=$(printf '%s' "$chosen" | sort)
fi
if [ -z "$targets" ]; then
  echo "no fuzz targets"
  exit 0
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
fuzzers=""
for dir in $targets; do fuzzers+=" fuzz_$(basename "$dir")"; done
# shellcheck disable=SC2086
ninja -C "$build" -j "$jobs" $fuzzers

# Runs one target; its exit status is written beside its log.
run_one() {
  local dir=$1 name work log status=0
  name=$(basename "$dir")
  work="$build/corpus/$name"
  log="$build/$name.log"
  mkdir -p "$work"
  if [ -d "$dir/seeds" ]; then cp -n "$dir"/seeds/* "$work"/ 2>/dev/null || true; fi
  "$build/fuzz/$name/fuzz_$name" "$work" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/$name-" \
    >"$log" 2>&1 || status=$?
  echo "$status" >"$build/$name.status"
}

echo "-- running $(echo "$targets" | wc -l) fuzz targets for ${seconds}s each, $jobs at a time"
running=0
for dir in $targets; do
  rm -f "$build/$(basename "$dir").status"
  run_one "$dir" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
for dir in $targets; do
  name=$(basename "$dir")
  log="$build/$name.log"
  status=$(cat "$build/$name.status" 2>/dev/null || echo 1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  printf 'fuzz_%-16s %12s executions  ' "$name" "${runs:-?}"
  if [ "$status" -eq 0 ]; then
    echo "ok"
  else
    echo "FAILED (status $status); full output in $log"
    grep -E '==[0-9]+==|SUMMARY|runtime error|property failed|Test unit written' "$log" | head -20
    failed=1
  fi
done
exit "$failed"
