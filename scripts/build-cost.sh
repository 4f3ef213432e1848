#!/usr/bin/env bash
# Builds a configured tree and prints what it cost: the CPU time (user and
# system of every compile and link, as the kernel counts the build's children)
# and the twenty slowest steps from the ninja log, in wall seconds.
# Usage: scripts/build-cost.sh BUILD_DIR [JOBS]. `make build-cost` runs it on a
# fresh test tree with ccache off, so the figure is a clean build's.
set -euo pipefail
dir=${1:?usage: build-cost.sh BUILD_DIR [JOBS]}
jobs=${2:-$(nproc)}
[ -f "$dir/build.ninja" ] || { echo "build-cost: $dir is not a configured ninja tree" >&2; exit 2; }
times=$(mktemp)
trap 'rm -f "$times"' EXIT
/usr/bin/time -f '%U %S %e' -o "$times" cmake --build "$dir" -j "$jobs"
read -r user sys wall < "$times"
awk -v u="$user" -v s="$sys" -v w="$wall" 'BEGIN {
  printf "build CPU time: %.0f s (%.1f min: user %.0f s, system %.0f s), wall %.0f s\n", u + s, (u + s) / 60, u, s, w }'
echo "slowest steps (wall seconds):"
# .ninja_log v5: start ms, end ms, mtime, output, command hash; a step that
# ran more than once counts by its last run.
awk -F '\t' 'NR > 1 { t[$4] = ($2 - $1) / 1000 } END { for (o in t) printf "%8.1f  %s\n", t[o], o }' \
  "$dir/.ninja_log" | sort -rn | head -20
