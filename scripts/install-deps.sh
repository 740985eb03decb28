#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the example application need
# (--test: and the tests'; --bench: and the load comparisons' too). Quiet and quick when
# everything is already there.
set -euo pipefail

build_packages=(g++ cmake ninja-build make pkg-config libboost-dev libssl-dev nlohmann-json3-dev
  libnghttp2-dev zlib1g-dev libbrotli-dev libgtest-dev libgmock-dev libbenchmark-dev imagemagick)
test_packages=(clang-16 libclang-rt-16-dev nginx-light wrk chromium curl python3
  nghttp2-client)
# The Go peer of bench/notes/run.sh.
bench_packages=(golang-go)

wanted=("${build_packages[@]}")
if [ "${1:-}" = "--test" ] || [ "${1:-}" = "--bench" ]; then
  wanted+=("${test_packages[@]}")
fi
if [ "${1:-}" = "--bench" ]; then
  wanted+=("${bench_packages[@]}")
fi

missing=()
# The browser test runs on Node.js; machines that bring their own node keep it.
if [ "${1:-}" != "" ] && ! command -v node >/dev/null; then
  wanted+=(nodejs npm)
fi
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing Debian packages: ${missing[*]} (run as root, or install them: apt-get install ${missing[*]})" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
