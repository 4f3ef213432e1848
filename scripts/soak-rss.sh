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
# "{game} {seconds} {VmRSS kB} {RssAnon kB}", then per game the first and
# last sample and the growth per second between them. RssAnon is what the
# server allocated and touched; VmRSS adds the mapped files' pages, which
# the kernel drops and reads again as the machine's memory runs low, so on a
# busy machine it can fall and rise with no change in the server.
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
        sample=$(awk '/^VmRSS:/ {rss = $2} /^RssAnon:/ {anon = $2} END {if (rss != "") print rss, anon}' \
            "/proc/$pid/status" 2>/dev/null || true)
        [ -n "$sample" ] || { echo "soak-rss: $game ended early" >&2; tail -20 "$work/$game.log" >&2; exit 1; }
        echo "$game $t $sample"
        [ -n "$first" ] || first=$sample
        last=$sample
    done
    kill -INT "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "$first $last" | awk -v g="$game" -v s="$((seconds - every))" \
        '{ printf "%s: VmRSS %d kB to %d kB, %.2f kB/s; RssAnon %d kB to %d kB, %.2f kB/s\n", g, $1, $3,
           (s > 0 ? ($3 - $1) / s : 0), $2, $4, (s > 0 ? ($4 - $2) / s : 0) }'
done
