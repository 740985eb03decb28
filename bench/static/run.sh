#!/usr/bin/env bash
# Static-file throughput of the release build against nginx over the same files, on loopback
# only: a 1 KiB and a 1 MiB file, each server pinned to the same CPUs, wrk on others.
# Prints requests per second for both and the ratio Vorn/nginx.
#
# The servers are measured in turns (ROUNDS times each, median shown), so that load from
# elsewhere on a shared machine falls on both alike.
#
#   bash bench/static/run.sh                  # 3 rounds of 10 s per server and file
#   DURATION=5 ROUNDS=5 SERVER_CPUS=0-3 WRK_CPUS=4-11 CONNECTIONS=64 bash bench/static/run.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

duration=${DURATION:-10}
rounds=${ROUNDS:-3}
server_cpus=${SERVER_CPUS:-0-3}
wrk_cpus=${WRK_CPUS:-4-11}
connections=${CONNECTIONS:-64}
wrk_threads=${WRK_THREADS:-4}
build=${BUILD_DIR:-build/release-bench}

for tool in nginx wrk taskset; do
  if ! command -v "$tool" >/dev/null && [ ! -x "/usr/sbin/$tool" ]; then
    echo "missing $tool: bash scripts/install-deps.sh --test" >&2
    exit 1
  fi
done
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

# The number of CPUs in a taskset list like "0-3,6".
count_cpus() {
  local total=0 part
  IFS=, read -ra parts <<<"$1"
  for part in "${parts[@]}"; do
    if [[ $part == *-* ]]; then total=$((total + ${part#*-} - ${part%-*} + 1)); else total=$((total + 1)); fi
  done
  echo "$total"
}
workers=$(count_cpus "$server_cpus")

echo "== building the release program in $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" vorn >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-bench-XXXXXX")
chmod 755 "$work" # nginx workers run as an unprivileged user
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The same files for both servers: app/pub under the working directory.
mkdir -p "$work/app/pub/css" "$work/app/pub/gen" "$work/nginx/logs"
head -c 1024 /dev/zero | tr '\0' 'a' >"$work/app/pub/1k.txt"
head -c $((1024 * 1024)) /dev/zero | tr '\0' 'b' >"$work/app/pub/1m.txt"

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

wait_port() {
  for _ in $(seq 1 200); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "nothing listens on port $1" >&2
  return 1
}

vorn_port=$(free_port)
(cd "$work" && exec taskset -c "$server_cpus" "$root/$build/vorn" "$vorn_port" >"$work/vorn.out" 2>"$work/vorn.err") &
pids+=($!)

nginx_port=$(free_port)
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes $workers;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
daemon off;
events { worker_connections 4096; }
http {
  include /etc/nginx/mime.types;
  default_type application/octet-stream;
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    location /app/pub/ { alias $work/app/pub/; }
  }
}
CONF
taskset -c "$server_cpus" "$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
pids+=($!)

wait_port "$vorn_port"
wait_port "$nginx_port"

# Requests per second of one wrk run.
measure() {
  local url=$1 out
  out=$(taskset -c "$wrk_cpus" wrk -t "$wrk_threads" -c "$connections" -d "${2:-$duration}s" "$url")
  if grep -q "Non-2xx" <<<"$out"; then
    echo "non-2xx answers from $url" >&2
    echo "$out" >&2
  fi
  awk '/^Requests\/sec:/ { print $2 }' <<<"$out"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

echo "== wrk: $wrk_threads threads, $connections connections, ${duration}s per run, $rounds rounds; servers on CPUs $server_cpus ($workers workers)"
printf "%-8s %14s %14s %8s\n" file "vorn req/s" "nginx req/s" ratio
for file in 1k.txt 1m.txt; do
  # Warm-up: page cache, thread pools.
  measure "http://127.0.0.1:$vorn_port/app/pub/$file" 2 >/dev/null
  measure "http://127.0.0.1:$nginx_port/app/pub/$file" 2 >/dev/null
  vorn_runs=()
  nginx_runs=()
  for _ in $(seq 1 "$rounds"); do
    vorn_runs+=("$(measure "http://127.0.0.1:$vorn_port/app/pub/$file")")
    nginx_runs+=("$(measure "http://127.0.0.1:$nginx_port/app/pub/$file")")
  done
  vorn=$(printf "%s\n" "${vorn_runs[@]}" | median)
  nginx=$(printf "%s\n" "${nginx_runs[@]}" | median)
  ratio=$(awk -v a="$vorn" -v b="$nginx" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  printf "%-8s %14s %14s %8s   (vorn runs: %s; nginx runs: %s)\n" "$file" "$vorn" "$nginx" "$ratio" \
    "${vorn_runs[*]}" "${nginx_runs[*]}"
done
