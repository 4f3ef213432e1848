#!/usr/bin/env bash
# A long match of fighting bots on a game's demo level, as an admin would
# leave one running: the release server on a fresh demo install with
# BOTS bots (12 by default) for MINUTES minutes (10 by default), its game
# log written at once. Every 30 seconds it prints the kills of the last
# 30 seconds (the game log's "K;" lines), the kills per minute so far, and
# the server's resident memory and the entities in use (the gametype's last
# "E;" line). Not part of the test run: it takes the whole match's time.
#
#   scripts/bots-soak.sh [cod1|uo|cod2|cod4] [MINUTES] [BOTS]
#
# Needs build/release (make release). The install is the demo's with its
# fight callbacks (make_demo_install --fight), which spawn and respawn every
# player; CoD4's demo gametype does so itself with "brov_duel" 1.
set -euo pipefail

game=${1:-cod4}
minutes=${2:-10}
bots=${3:-12}
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/release"
[ -x "$bin/brov-server" ] && [ -x "$bin/make_demo_install" ] || { echo "build/release is not built: make release" >&2; exit 1; }

work=$(mktemp -d /tmp/brov-soak.XXXXXX)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
case "$game" in
  cod1) args=(--game cod1 --gametype dm); log_dir=main; map=mp_demo; fight=(--fight) ;;
  uo) args=(--game cod1 --mod-dir uo --gametype dm); log_dir=uo; map=mp_vehicle; fight=(--fight) ;;
  cod2) args=(--game cod2 --gametype dm); log_dir=main; map=mp_demo; fight=(--fight) ;;
  cod4) args=(--game cod4 --gametype dm --set brov_duel=1); log_dir=main; map=mp_demo; fight=() ;;
  *) echo "unknown game $game" >&2; exit 2 ;;
esac
"$bin/make_demo_install" --game "$game" "${fight[@]}" "$work/install" >/dev/null
port=$((29000 + RANDOM % 1000))

"$bin/brov-server" "${args[@]}" --game-dir "$work/install" --bots "$bots" --max-clients $((bots + 2)) \
  --port "$port" --set net_ip=127.0.0.1 --set sv_master1= --set g_logSync=1 "$map" >"$work/server.out" 2>&1 </dev/null &
pid=$!

kills() {
  local n
  n=$(grep -c 'K;' "$work/install/$log_dir/games_mp.log" 2>/dev/null) || true
  echo "${n:-0}"
}
entities() {
  local n
  n=$(grep -o 'E;[0-9]*' "$work/install/$log_dir/games_mp.log" 2>/dev/null | tail -n 1 | cut -c3-) || true
  echo "${n:--}"
}
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0; }

printf '%8s %10s %10s %10s %9s\n' seconds kills_30s kills_min rss_mb entities
last=0
for ((t = 30; t <= minutes * 60; t += 30)); do
  sleep 30
  kill -0 "$pid" 2>/dev/null || { echo "the server ended early:" >&2; tail -n 20 "$work/server.out" >&2; exit 1; }
  now=$(kills)
  awk -v t="$t" -v d=$((now - last)) -v k="$now" -v r="$(rss_kb)" -v e="$(entities)" \
    'BEGIN { printf "%8d %10d %10.1f %10.1f %9s\n", t, d, k * 60 / t, r / 1024, e }'
  last=$now
done
