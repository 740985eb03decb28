#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test, builds the
# program as make run does, then runs the concurrency tests under ThreadSanitizer, then each
# fuzzer for a short bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

configure() { # dir, extra cmake arguments...
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}

if command -v npm >/dev/null; then
  (cd tests/browser && npm ci --no-audit --no-fund --silent)
fi

echo "== unit, black-box and browser tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
configure build/asan -DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=address,undefined
ninja -C build/asan -j "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd build/asan && ctest --output-on-failure -j "$jobs")

# make run builds with optimisation, where g++ warns of things a debug build never sees.
echo "== the program as make run builds it (Release)"
configure build/release -DCMAKE_BUILD_TYPE=Release
ninja -C build/release -j "$jobs" vorn vorn-render

echo "== concurrency tests (ThreadSanitizer)"
configure build/tsan -DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=thread
# Only the test programs that carry the concurrency label are built here (CMake collects them
# into the target concurrency_tests).
ninja -C build/tsan -j "$jobs" concurrency_tests
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1}
(cd build/tsan && ctest --output-on-failure -j "$jobs" -L concurrency --no-tests=ignore)

if [ -x fuzz/run.sh ] && command -v clang++-16 >/dev/null; then
  echo "== fuzzing (${FUZZ_SECONDS:-20} s per target)"
  bash fuzz/run.sh "${FUZZ_SECONDS:-20}"
fi
