#!/usr/bin/env bash
# Builds the release tree and runs every Google Benchmark program under bench/ once, each for a
# short, bounded time. The load comparisons against nginx (bench/static/run.sh,
# bench/render/run.sh, bench/load/run.sh) take minutes each and run only with LOAD=1.
#
#   make bench                       # micro-benchmarks
#   BENCH_FILTER=BM_Execute make bench
#   LOAD=1 make bench                # and the load runs
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
build=build/release

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" -j "$jobs"

found=0
while IFS= read -r program; do
  found=1
  echo "== ${program#"$build"/}"
  "$program" --benchmark_min_time=0.2 ${BENCH_FILTER:+--benchmark_filter="$BENCH_FILTER"}
done < <(find "$build/bench" -type f -name 'bench_*' -perm -u+x | sort)
if [ "$found" = 0 ]; then
  echo "no benchmark programs (is libbenchmark-dev installed?)" >&2
  exit 1
fi

if [ "${LOAD:-0}" = 1 ]; then
  for script in bench/static/run.sh bench/render/run.sh bench/load/run.sh; do
    echo "== $script"
    bash "$script"
  done
fi
