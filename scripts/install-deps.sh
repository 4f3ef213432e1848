#!/usr/bin/env bash
# Installs what the build needs from Debian's packages, and only what is missing.
set -euo pipefail
packages=(
  g++ clang-14 libclang-rt-14-dev cmake ninja-build make ccache git pkg-config
  zlib1g-dev libzip-dev libfmt-dev libspdlog-dev libcli11-dev libmpfr-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qstat lua5.4 python3 lld
)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
# The process tests query the server with gamedig, which npm brings; a Node
# that came from elsewhere is used as it is.
if ! command -v npm >/dev/null 2>&1; then
  for p in nodejs npm; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
fi
if [ ${#missing[@]} -ne 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "${missing[@]}"
fi
# The versions the lock file pins, into tests/node_modules; nothing global.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ ! -x "$here/tests/node_modules/.bin/gamedig" ] ||
   [ "$here/tests/package-lock.json" -nt "$here/tests/node_modules/.package-lock.json" ]; then
  (cd "$here/tests" && npm ci --no-audit --no-fund)
fi
