#!/bin/bash
# A soak run outside CI: serves the demo install of each game with fighting
# bots for a while and reports the server's resident memory every sample,
# so growth that only shows after minutes is seen. Uses the release tree
# (`make release` builds it).
#
#   scripts/soak-rss.sh [GAMES] [SECONDS] [BOTS] [SAMPLE_SECONDS]
#
# GAMES is a comma list of cod1, uo, cod2, cod4 (default all four), SECONDS
# the run per game (600), BOTS the bots added at start (12), SAMPLE_SECONDS
# the interval between samples (30). Prints one line per sample,
# "{game} {seconds} {VmRSS kB}", then per game the first and last sample
# and the growth per second between them.
set -euo pipefail

games=${1:-cod1,uo,cod2,cod4}
seconds=${2:-600}
bots=${3:-12}
every=${4:-30}
tree=${BROV_TREE:-build/release}
server="$tree/brov-server"
maker="$tree/make_demo_install"
for program in "$server" "$maker"; do
    [ -x "$program" ] || { echo "soak-rss: $program is not built (make release)" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The system picks a free port.
port=0

IFS=, read -r -a list <<<"$games"
for game in "${list[@]}"; do
    install="$work/$game"
    "$maker" --game "$game" "$install" >/dev/null
    args=(--game-dir "$install" --port "$port" --set net_ip=127.0.0.1 --set sv_master1=127.0.0.1:1 --bots "$bots" --max-clients $((bots + 4)))
    case "$game" in
        uo) args+=(--mod-dir uo mp_vehicle) ;;
        cod2) args+=(--game cod2 mp_demo) ;;
        cod4) args+=(--game cod4 --gametype dm mp_demo) ;;
        *) args+=(mp_demo) ;;
    esac
    # Standard input stays open (a closed console would read as a quit).
    "$server" "${args[@]}" < <(sleep $((seconds + 60))) >"$work/$game.log" 2>&1 &
    pid=$!
    first="" last=""
    for ((t = every; t <= seconds; t += every)); do
        sleep "$every"
        rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
        [ -n "$rss" ] || { echo "soak-rss: $game ended early" >&2; tail -20 "$work/$game.log" >&2; exit 1; }
        echo "$game $t $rss"
        [ -n "$first" ] || first=$rss
        last=$rss
    done
    kill -INT "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    awk -v g="$game" -v a="$first" -v b="$last" -v s="$((seconds - every))" \
        'BEGIN { printf "%s: %d kB to %d kB, %.2f kB/s\n", g, a, b, (s > 0 ? (b - a) / s : 0) }'
done
