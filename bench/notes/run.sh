#!/usr/bin/env bash
# Load runs of the notes API against a Go net/http peer doing the same (peer.go), and a 100 MiB
# multipart upload's throughput and peak resident size. Loopback only; release build.
#
#   bench/notes/run.sh [SECONDS]       (default 10 s per wrk run)
#
# Each server gets CPUs 0-3 and wrk CPUs 4-7. The Go peer needs Debian's golang-go; without it
# the comparison is skipped.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-10}
build=${BUILD_DIR:-build/release}
port=${PORT:-3930}
go_port=$((port + 1))

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" -j "${JOBS:-4}" vorn-notes >/dev/null
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)"; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cp -r examples/notes/app "$work/app"
export VORN_SECRET=${VORN_SECRET:-bench-notes-key-0123456789abcdef0123}

wait_for() { # url
  for _ in $(seq 1 100); do curl -s -o /dev/null "$1" && return 0; sleep 0.1; done
  echo "no answer from $1"; exit 1
}

(cd "$work" && exec taskset -c 0-3 "$OLDPWD/$build/examples/notes/vorn-notes" "$port" >"$work/notes.log" 2>&1) &
notes_pid=$!
pids+=("$notes_pid")
wait_for "http://127.0.0.1:$port/api/notes/1"
# Notes are posted by a logged-in user: the example's own test account.
cookie=$(curl -s -D - -o /dev/null -d "name=ann&password=${NOTES_ANN_PASSWORD:-ann-admin-pass}" \
  "http://127.0.0.1:$port/login" | sed -n 's/^Set-Cookie: VornToken=\([^;]*\).*/\1/p' | tr -d '\r')

run() { # name url [wrk args...]
  local name=$1 url=$2
  shift 2
  local out
  out=$(taskset -c 4-7 wrk -t 4 -c 64 -d "${seconds}s" --latency "$@" "$url")
  local rps p50 p99 bad
  rps=$(awk '/^Requests\/sec/ {print $2}' <<<"$out")
  p50=$(awk '$1=="50%" {print $2}' <<<"$out")
  p99=$(awk '$1=="99%" {print $2}' <<<"$out")
  bad=$(grep -E 'Non-2xx|Socket errors' <<<"$out" || true)
  printf '%-28s %12s %10s %10s %s\n' "$name" "$rps" "$p50" "$p99" "$bad"
  echo "$rps" >"$work/rps-$name"
}

printf '%-28s %12s %10s %10s\n' run "requests/s" p50 p99
run vorn-get "http://127.0.0.1:$port/api/notes/1"
run vorn-post "http://127.0.0.1:$port/api/notes" -s bench/notes/post.lua -H "Cookie: VornToken=$cookie"

if command -v go >/dev/null; then
  GOCACHE="$work/gocache" GOPATH="$work/gopath" GO111MODULE=off go build -o "$work/peer" bench/notes/peer.go
  taskset -c 0-3 "$work/peer" -addr "127.0.0.1:$go_port" &
  pids+=($!)
  wait_for "http://127.0.0.1:$go_port/api/notes/1"
  run go-get "http://127.0.0.1:$go_port/api/notes/1"
  run go-post "http://127.0.0.1:$go_port/api/notes" -s bench/notes/post.lua
  for what in get post; do
    awk -v a="$(cat "$work/rps-vorn-$what")" -v b="$(cat "$work/rps-go-$what")" -v w="$what" \
      'BEGIN { printf "%s: Vorn %.2fx Go net/http\n", w, a / b }'
  done
else
  echo "go is not installed (apt-get install golang-go): the comparison with Go is skipped"
fi

# The upload: 100 MiB through the multipart form, timed, and the program's peak resident size
# (VmHWM) before and after.
head -c $((100 << 20)) /dev/urandom >"$work/upload.bin"
before=$(awk '/^VmHWM/ {print $2}' "/proc/$notes_pid/status")
idle=$(awk '/^VmRSS/ {print $2}' "/proc/$notes_pid/status")
seconds_taken=$(curl -s -o "$work/upload.html" -w '%{time_total}' -F "file=@$work/upload.bin" \
  "http://127.0.0.1:$port/upload")
after=$(awk '/^VmHWM/ {print $2}' "/proc/$notes_pid/status")
grep -q '>104857600</span>' "$work/upload.html" || { echo "the upload was not taken whole"; exit 1; }
awk -v s="$seconds_taken" -v i="$idle" -v b="$before" -v a="$after" 'BEGIN {
  printf "upload 100 MiB: %.3f s, %.2f GB/s; resident at idle %.1f MiB, peak %.1f MiB before, %.1f MiB after (%.1f MiB above idle)\n",
    s, 104857600 / s / 1e9, i / 1024, b / 1024, a / 1024, (a - i) / 1024 }'
