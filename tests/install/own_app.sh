#!/usr/bin/env bash
# own_app.sh BUILD_DIR SOURCE_DIR SANITIZERS BUILD_TYPE
# Installs the built framework into a temporary prefix, makes a starter application in an
# empty directory, builds it against the installed package and checks that it serves.
set -euo pipefail
build=$1
source=$2
sanitize=$3
build_type=${4:-Debug}

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill -TERM -- "-$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
bash "$source/scripts/new-app.sh" "$work/hello" >/dev/null

flags=()
if [ -n "$sanitize" ]; then
  # The installed libraries were built with the sanitizers: the program links them too.
  flags+=("-DCMAKE_CXX_FLAGS=-fsanitize=$sanitize" "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=$sanitize")
fi
cmake -S "$work/hello" -B "$work/hello/build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
  -DCMAKE_PREFIX_PATH="$work/prefix" "${flags[@]}" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$work/hello/build" -j 4 >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cd "$work/hello"
# Its own process group, so that the whole of it is stopped at the end.
setsid ./build/hello "$port" >"$work/out.log" 2>&1 &
pid=$!
for _ in $(seq 1 100); do
  grep -q '^Server Running$' "$work/out.log" && break
  kill -0 "$pid" 2>/dev/null || { cat "$work/out.log"; echo "the program ended" >&2; exit 1; }
  sleep 0.1
done
page=$(python3 - "$port" <<'PY'
import sys, time, urllib.request
for _ in range(50):
    try:
        print(urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/?name=%3Cb%3EAda", timeout=5).read().decode())
        break
    except OSError:
        time.sleep(0.1)
PY
)
if ! grep -q 'id="title">Hello, &lt;b&gt;Ada</h1>' <<<"$page"; then
  echo "unexpected page:" >&2
  echo "$page" >&2
  cat "$work/out.log" >&2
  exit 1
fi
test -f "$work/hello/app/route/home/index.gen.tpl"
test -f "$work/hello/app/pub/css/app.gen.css"
kill -TERM "$pid"
wait "$pid" || { echo "the program did not end cleanly" >&2; exit 1; }
pid=
echo "own application built and served"
