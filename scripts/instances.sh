#!/usr/bin/env bash
# Runs N instances of the program behind nginx as a round-robin load balancer, all on
# loopback. The instances share the session signing key (VORN_SECRET) and the generator seed
# (VORN_GEN_SEED), so a session cookie issued by one is honoured by every other and all of
# them generate the same component classes and stylesheet. Each instance runs in a working
# directory of its own holding a copy of app/, since every instance runs the page generator
# over its app/ at start-up.
#
#   bash scripts/instances.sh [N [PORT]]     # default: 2 instances, nginx on 127.0.0.1:8080
#                                            # PORT 0: a free port, chosen (and retried) here
#
# Environment:
#   VORN_BIN        the program (default build/release/vorn, built when missing)
#   VORN_SECRET     the shared signing key, at least 32 bytes (default: drawn at random; never
#                   printed)
#   VORN_GEN_SEED   the shared generator seed (default: drawn at random and printed)
#   INSTANCES_DIR   where the working directories, nginx's configuration and the logs go
#                   (default: a new temporary directory, removed on exit)
#
# Prints one line per instance ("instance 1: 127.0.0.1:PORT dir DIR"), then
# "instances ready: http://127.0.0.1:PORT", and serves until it gets SIGINT or SIGTERM, when
# it stops nginx and the instances (each finishing its in-flight requests).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

count=${1:-2}
port=${2:-8080}
if ! [[ $count =~ ^[1-9][0-9]*$ && $port =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/instances.sh [N [PORT]]" >&2
  exit 2
fi

nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
if [ ! -x "$nginx_bin" ]; then
  echo "nginx is missing: apt-get install nginx-light" >&2
  exit 1
fi

binary=${VORN_BIN:-}
if [ -z "$binary" ]; then
  binary="$root/build/release/vorn"
  if [ ! -x "$binary" ]; then
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    ninja -C build/release vorn >/dev/null
  fi
fi

secret=${VORN_SECRET:-$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')}
seed=${VORN_GEN_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
echo "generator seed $seed"

if [ -n "${INSTANCES_DIR:-}" ]; then
  work=$INSTANCES_DIR
  keep_work=1
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-instances-XXXXXX")
  keep_work=0
fi
chmod 755 "$work" # nginx's workers run as an unprivileged user

pids=()
nginx_pid=""
stop() {
  trap - EXIT INT TERM
  if [ -n "$nginx_pid" ]; then kill -QUIT "$nginx_pid" 2>/dev/null || true; fi
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ "$keep_work" -eq 0 ]; then rm -rf "$work"; fi
}
trap stop EXIT
trap 'exit 0' INT TERM

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

wait_for_port() { # port, pid
  for _ in $(seq 300); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    kill -0 "$2" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# A port chosen here may be taken by another process before the server binds it: each start
# is tried on a few ports.
start_instance() { # index, directory; sets backend and appends to pids
  for _ in 1 2 3 4 5; do
    backend=$(free_port)
    (cd "$2" && exec env VORN_SECRET="$secret" VORN_GEN_SEED="$seed" "$binary" "$backend") \
      >"$2/stdout.log" 2>"$2/stderr.log" &
    local pid=$!
    # Something else may answer on a port taken in between: the instance's own refusal counts.
    if wait_for_port "$backend" "$pid" && ! grep -q 'bind:' "$2/stderr.log"; then
      pids+=("$pid")
      return 0
    fi
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "instance $1 did not start:" >&2
  cat "$2/stdout.log" "$2/stderr.log" >&2
  return 1
}

upstream=""
for i in $(seq "$count"); do
  dir="$work/instance-$i"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp -r "$root/app" "$dir/app"
  start_instance "$i" "$dir" || exit 1
  echo "instance $i: 127.0.0.1:$backend dir $dir"
  upstream+="    server 127.0.0.1:$backend;"$'\n'
done

write_nginx_conf() { # port
  mkdir -p "$work/nginx/tmp"
  cat >"$work/nginx/nginx.conf" <<EOF
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/tmp/body;
  proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  upstream vorn {
$upstream    keepalive 64;
  }
  server {
    listen 127.0.0.1:$1;
    location / {
      proxy_pass http://vorn;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header Host \$host;
      proxy_set_header X-Forwarded-For \$remote_addr;
    }
  }
}
EOF
}

# nginx retries a port that is taken for a few seconds before it gives up; a port chosen here
# (PORT 0) is tried anew instead.
for attempt in 1 2 3 4 5; do
  chosen=$port
  [ "$port" != 0 ] || chosen=$(free_port)
  write_nginx_conf "$chosen"
  "$nginx_bin" -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
  nginx_pid=$!
  if wait_for_port "$chosen" "$nginx_pid" && ! grep -q 'bind() to' "$work/nginx/error.log"; then
    break
  fi
  : >"$work/nginx/error.log"
  kill -QUIT "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
  if [ "$port" != 0 ] || [ "$attempt" = 5 ]; then
    echo "nginx did not start:" >&2
    cat "$work/nginx/error.log" >&2
    exit 1
  fi
done
port=$chosen
echo "instances ready: http://127.0.0.1:$port"

# Serve until a signal; an instance or nginx that ends by itself ends the whole set.
wait -n "${pids[@]}" "$nginx_pid" || true
echo "a process of the set ended; stopping the others" >&2
exit 1
