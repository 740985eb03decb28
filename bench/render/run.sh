#!/usr/bin/env bash
# Load run of the home page: session middleware, permissions and rendering, through the
# release build, with 1 and 64 connections, once with the template cache and once without.
#
#   bench/render/run.sh [SECONDS]     (default 10 s per run; loopback only)
#   BUILD_DIR=build/x PORT=3918 bench/render/run.sh
#
# The program runs in the repository root (the home handler reads the generated template
# beside its source file), so this regenerates app/ there, as `make run` does.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-10}
build=${BUILD_DIR:-build/release}
port=${PORT:-3917}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" vorn >/dev/null
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)"; exit 1; }

export VORN_SECRET=${VORN_SECRET:-bench-render-key-0123456789abcdef0123}
export VORN_GEN_SEED=${VORN_GEN_SEED:-bench}

start() { # cache setting
  VORN_TEMPLATE_CACHE=$1 "$build/vorn" "$port" >/tmp/vorn-bench-render.log 2>&1 &
  pid=$!
  for _ in $(seq 1 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && return 0
    sleep 0.1
  done
  echo "the program did not start"; cat /tmp/vorn-bench-render.log; exit 1
}
stop() { kill -TERM "$pid"; wait "$pid" || true; }

printf '%-8s %-6s %12s %10s %10s %10s\n' cache conns "requests/s" p50 p90 p99
declare -A rate
for cache in on off; do
  start "$cache"
  # A returning visitor: the session cookie of a first visit goes with every request.
  token=$(curl -s -D - -o /dev/null "http://127.0.0.1:$port/" | sed -n 's/^Set-Cookie: VornToken=\([^;]*\).*/\1/p' | tr -d '\r')
  for conns in 1 64; do
    threads=$(( conns < 8 ? conns : 8 ))
    out=$(wrk -t "$threads" -c "$conns" -d "${seconds}s" --latency -H "Cookie: VornToken=$token" \
      "http://127.0.0.1:$port/")
    rps=$(awk '/^Requests\/sec/ {print $2}' <<<"$out")
    p50=$(awk '$1=="50%" {print $2}' <<<"$out")
    p90=$(awk '$1=="90%" {print $2}' <<<"$out")
    p99=$(awk '$1=="99%" {print $2}' <<<"$out")
    errors=$(grep -E 'Non-2xx|Socket errors' <<<"$out" || true)
    printf '%-8s %-6s %12s %10s %10s %10s %s\n' "$cache" "$conns" "$rps" "$p50" "$p90" "$p99" "$errors"
    rate[$cache-$conns]=$rps
  done
  stop
done
for conns in 1 64; do
  awk -v a="${rate[on-$conns]}" -v b="${rate[off-$conns]}" -v c="$conns" \
    'BEGIN { printf "cache gain with %d connection(s): %.1fx\n", c, a / b }'
done
