#!/usr/bin/env bash
# Load and memory run of the release program, on loopback only. Three phases, figures printed:
#
#  1. idle:    10,000 keep-alive connections held open and idle while wrk gets answers on 64
#              others; the process's resident memory with all of them open (goal < 150 MiB).
#  2. mixed:   60 s of the home page "/" and static files on 256 connections: errors (goal 0)
#              and resident memory at the end against its value after the first 10 s (goal:
#              within 10 %).
#  3. sigterm: the mixed load again (wrk), 32 keep-alive clients that count how each of their
#              requests ended, large downloads read slowly, and a SIGTERM in the middle: no
#              answer may be cut, every download in flight must arrive whole, the process
#              must exit 0.
#
# Phases 1 and 2 run the program in the repository root, as `make run` does: it generates
# app/ there, and the home page renders the generated template beside its handler's source.
# Phase 3 runs it in a copy of app/ with a large file added, so the repository gets no file.
#
#   bash bench/load/run.sh
#   IDLE=2000 MIXED_SECONDS=20 BUILD_DIR=build/mine bash bench/load/run.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

build=${BUILD_DIR:-build/release}
idle_count=${IDLE:-10000}
mixed_seconds=${MIXED_SECONDS:-60}
connections=${CONNECTIONS:-256}
wrk_threads=${WRK_THREADS:-4}
downloads=${DOWNLOADS:-16}

for tool in wrk python3; do
  command -v "$tool" >/dev/null || {
    echo "missing $tool: bash scripts/install-deps.sh --test" >&2
    exit 1
  }
done

# Room for the idle connections (the program and the client each hold one descriptor per
# connection).
want_files=$((idle_count + 1024))
if [ "$(ulimit -n)" -lt "$want_files" ]; then
  ulimit -n "$want_files" 2>/dev/null || ulimit -n "$(ulimit -Hn)"
fi
if [ "$(ulimit -n)" -lt "$want_files" ]; then
  echo "open files limit $(ulimit -n) is below $want_files; lower IDLE or raise the hard limit" >&2
  exit 1
fi

echo "== building the release program in $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" vorn >/dev/null
binary="$root/$build/vorn"

work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-load-XXXXXX")
server_pid=""
helper_pids=()
cleanup() {
  for pid in "${helper_pids[@]}" $server_pid; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

secret=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# Starts the program in directory $1 on a free port; sets server_pid and port.
start_server() {
  local dir=$1 log=$2
  port=$(free_port)
  (cd "$dir" && exec env VORN_SECRET="$secret" "$binary" "$port") >"$log" 2>&1 &
  server_pid=$!
  for _ in $(seq 200); do
    if grep -q "Server Running" "$log" && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      return 0
    fi
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the program did not start:" >&2
  cat "$log" >&2
  exit 1
}

# Resident memory of the program in MiB.
rss_mib() {
  awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$server_pid/status"
}

# Sums wrk's socket errors and non-2xx/3xx answers from its output.
wrk_errors() {
  awk '/Socket errors:/ { gsub(",", ""); n += $4 + $6 + $8 + $10 }
       /Non-2xx or 3xx responses:/ { n += $5 }
       END { print n + 0 }' "$1"
}

wrk_summary() {
  local out=$1
  local rps latency
  rps=$(awk '/^Requests\/sec:/ { print $2 }' "$out")
  latency=$(awk '/^ +Latency/ { print $2 " avg, " $3 " stdev, " $4 " max"; exit }' "$out")
  echo "requests/s $rps, latency $latency, errors $(wrk_errors "$out")"
}

# ---- 1. idle keep-alive connections
echo "== 1. $idle_count idle keep-alive connections"
start_server "$root" "$work/idle.log"
rss_start=$(rss_mib)
python3 bench/load/clients.py idle "$port" "$idle_count" 25 >"$work/idle-clients.log" 2>&1 &
helper_pids+=("$!")
for _ in $(seq 600); do
  grep -q "idle: opened" "$work/idle-clients.log" && break
  sleep 0.1
done
cat "$work/idle-clients.log"
sleep 1
rss_idle=$(rss_mib)
wrk -t "$wrk_threads" -c 64 -d 10s -s bench/load/mixed.lua "http://127.0.0.1:$port" \
  >"$work/wrk-idle.txt" 2>&1
rss_idle_after=$(rss_mib)
wait "${helper_pids[-1]}" || true
tail -1 "$work/idle-clients.log"
echo "idle: resident memory $rss_start MiB at start, $rss_idle MiB with $idle_count idle" \
  "connections, $rss_idle_after MiB after wrk (goal < 150 MiB)"
echo "idle: wrk on 64 more connections: $(wrk_summary "$work/wrk-idle.txt")"
kill -TERM "$server_pid"
wait "$server_pid" || true
server_pid=""

# ---- 2. mixed run
echo "== 2. mixed run: ${mixed_seconds} s, $connections connections, home page and static files"
start_server "$root" "$work/mixed.log"
wrk -t "$wrk_threads" -c "$connections" -d "${mixed_seconds}s" --timeout 5s -s bench/load/mixed.lua \
  "http://127.0.0.1:$port" >"$work/wrk-mixed.txt" 2>&1 &
wrk_pid=$!
helper_pids+=("$wrk_pid")
sleep 10
rss_10=$(rss_mib)
samples="10 s: $rss_10"
for ((t = 20; t <= mixed_seconds; t += 10)); do
  sleep 10
  kill -0 "$wrk_pid" 2>/dev/null || break
  samples+=", $t s: $(rss_mib)"
done
wait "$wrk_pid"
rss_end=$(rss_mib)
errors=$(wrk_errors "$work/wrk-mixed.txt")
growth=$(awk -v a="$rss_10" -v b="$rss_end" 'BEGIN { printf "%+.1f", (b - a) * 100 / a }')
echo "mixed: $(wrk_summary "$work/wrk-mixed.txt")"
echo "mixed: resident memory $rss_10 MiB after 10 s, $rss_end MiB at the end ($growth %," \
  "goal within 10 %); MiB every 10 s: $samples"
if [ "$errors" -ne 0 ]; then sed 's/^/  wrk: /' "$work/wrk-mixed.txt"; fi
kill -TERM "$server_pid"
wait "$server_pid" || true
server_pid=""

# ---- 3. SIGTERM under load
echo "== 3. SIGTERM during the mixed load with $downloads slow 16 MiB downloads in flight"
cp -r "$root/app" "$work/app"
head -c $((16 << 20)) /dev/zero >"$work/app/pub/large.bin"
start_server "$work" "$work/sigterm.log"
wrk -t "$wrk_threads" -c "$connections" -d 6s --timeout 5s -s bench/load/mixed.lua \
  "http://127.0.0.1:$port" >"$work/wrk-sigterm.txt" 2>&1 &
wrk_pid=$!
helper_pids+=("$wrk_pid")
# At most 4 MiB/s each: a download takes 4 s or more, the server gives them 10 s.
python3 bench/load/clients.py downloads "$port" /app/pub/large.bin "$downloads" $((4 << 20)) \
  "$work/downloads-ready" >"$work/downloads.log" 2>&1 &
downloads_pid=$!
helper_pids+=("$downloads_pid")
python3 bench/load/clients.py keepalive "$port" 32 8 / /app/pub/css/app.gen.css \
  /app/pub/js/clock.js /app/pub/img/photo.jpg >"$work/keepalive.log" 2>&1 &
keepalive_pid=$!
helper_pids+=("$keepalive_pid")
for _ in $(seq 300); do
  [ -e "$work/downloads-ready" ] && break
  sleep 0.1
done
sleep 1
term_at=$(date +%s.%N)
kill -TERM "$server_pid"
status=0
wait "$server_pid" || status=$?
exit_seconds=$(awk -v a="$term_at" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
server_pid=""
downloads_ok=0
wait "$downloads_pid" || downloads_ok=$?
keepalive_ok=0
wait "$keepalive_pid" || keepalive_ok=$?
wait "$wrk_pid" || true
echo "sigterm: $(cat "$work/keepalive.log")"
echo "sigterm: $(cat "$work/downloads.log")"
echo "sigterm: exit status $status, $exit_seconds s after the signal"
# wrk counts every refused reconnection after the signal as an error, so only its rate says
# something here.
echo "sigterm: wrk beside them: $(awk '/^Requests\/sec:/ { print $2 }' "$work/wrk-sigterm.txt") requests/s"

failed=0
awk -v r="$rss_idle" 'BEGIN { exit !(r < 150) }' || { echo "FAIL: idle memory $rss_idle MiB"; failed=1; }
[ "$errors" -eq 0 ] || { echo "FAIL: $errors errors in the mixed run"; failed=1; }
awk -v a="$rss_10" -v b="$rss_end" 'BEGIN { exit !(b <= a * 1.1) }' ||
  { echo "FAIL: memory grew $growth %"; failed=1; }
[ "$downloads_ok" -eq 0 ] || { echo "FAIL: downloads cut by the shutdown"; failed=1; }
[ "$keepalive_ok" -eq 0 ] || { echo "FAIL: answers cut by the shutdown"; failed=1; }
[ "$status" -eq 0 ] || { echo "FAIL: exit status $status after SIGTERM"; failed=1; }
exit "$failed"
