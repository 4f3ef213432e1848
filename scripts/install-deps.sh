#!/usr/bin/env bash
# Installs what the build needs from Debian's packages, and only what is missing.
set -euo pipefail
packages=(
  g++ clang-14 libclang-rt-14-dev cmake ninja-build make ccache git pkg-config
  zlib1g-dev libzip-dev libfmt-dev libspdlog-dev libcli11-dev libmpfr-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qstat lua5.4
)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
"${sudo_cmd[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "${missing[@]}"
