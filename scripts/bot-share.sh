#!/usr/bin/env bash
# The server's whole-process CPU with bots and no clients, as an admin sees
# it: the release `brov-server` on a fresh demo install with N bots, and the
# share of one core each kind of thread took over a fixed window (from the
# utime and stime of /proc/<pid>/task/*/stat), the "bot plans" workers apart.
# Run by hand, never by the test run: the figure depends on the machine and
# its load.
#
#   scripts/bot-share.sh [--bots N] [--seconds S] [--warm-up S] [--build DIR]
#                        [cod1|cod2|cod4 ...]
#
# Without a game it measures all three. The build directory (default
# build/release) must hold brov-server and make_demo_install. The warm-up
# lets the level start and the bots' graph build before the window opens.
set -euo pipefail

bots=32
seconds=20
warm=25
build=build/release
games=()
while [ $# -gt 0 ]; do
    case "$1" in
        --bots) bots=${2:?--bots takes a count}; shift 2 ;;
        --seconds) seconds=${2:?--seconds takes a count}; shift 2 ;;
        --warm-up) warm=${2:?--warm-up takes a count}; shift 2 ;;
        --build) build=${2:?--build takes a directory}; shift 2 ;;
        cod1 | cod2 | cod4) games+=("$1"); shift ;;
        *) echo "usage: bot-share.sh [--bots N] [--seconds S] [--warm-up S] [--build DIR] [cod1|cod2|cod4 ...]" >&2
           exit 2 ;;
    esac
done
[ ${#games[@]} -gt 0 ] || games=(cod1 cod2 cod4)
for n in "$bots" "$seconds" "$warm"; do
    case "$n" in '' | *[!0-9]*) echo "bot-share: counts are decimal" >&2; exit 2 ;; esac
done
if [ "$bots" -lt 1 ] || [ "$bots" -gt 64 ]; then echo "bot-share: 1 to 64 bots" >&2; exit 2; fi
[ "$seconds" -ge 1 ] || { echo "bot-share: the window is at least a second" >&2; exit 2; }
build=$(cd "$build" && pwd)
for tool in brov-server make_demo_install; do
    [ -x "$build/$tool" ] || { echo "bot-share: $build/$tool is not built" >&2; exit 2; }
done
ticks_per_second=$(getconf CLK_TCK)

work=$(mktemp -d)
server_pid=
cleanup() {
    if [ -n "$server_pid" ]; then
        echo quit >&3 || true
        wait "$server_pid" 2>/dev/null || true
    fi
    exec 3>&- || true
    rm -rf "$work"
}
trap cleanup EXIT

# One line per thread: its id, its name (spaces as _), utime and stime.
thread_times() {
    local t
    for t in /proc/"$1"/task/*; do
        local rest
        rest=$(cut -d')' -f2- "$t/stat")
        # shellcheck disable=SC2086
        set -- $rest
        echo "$(basename "$t") $(tr ' ' _ <"$t/comm") ${12} ${13}"
    done | sort
}

for game in "${games[@]}"; do
    case $game in
        cod1) install=(); run=() ;;
        cod2) install=(--game cod2); run=(--game cod2) ;;
        cod4) install=(--game cod4); run=(--game cod4 --gametype dm) ;;
    esac
    rm -rf "$work/install" "$work/nav" "$work/in"
    "$build/make_demo_install" "${install[@]}" "$work/install" >/dev/null
    mkfifo "$work/in"
    "$build/brov-server" "${run[@]}" --bots "$bots" --max-clients 64 --port 0 --set net_ip=127.0.0.1 \
        --set sv_master1=127.0.0.1:1 --game-dir "$work/install" \
        --nav-cache "$work/nav" mp_demo <"$work/in" >"$work/server.log" 2>&1 &
    server_pid=$!
    exec 3>"$work/in"
    sleep "$warm"
    [ -d /proc/$server_pid ] || { echo "bot-share: the $game server stopped:" >&2; tail -5 "$work/server.log" >&2; exit 1; }
    thread_times $server_pid >"$work/before"
    sleep "$seconds"
    thread_times $server_pid >"$work/after"
    echo "$game, $bots bots, ${seconds} s:"
    join "$work/before" "$work/after" | awk -v T="$seconds" -v K="$ticks_per_second" '
        { du = $6 - $3; ds = $7 - $4; U[$2] += du; S[$2] += ds; TU += du; TS += ds }
        END {
            for (k in U) printf "  %-16s user %5.2f %%  system %5.2f %%\n", k, 100 * U[k] / K / T, 100 * S[k] / K / T
            printf "  whole process    user %5.2f %%  system %5.2f %%  = %.2f %% of a core\n",
                100 * TU / K / T, 100 * TS / K / T, 100 * (TU + TS) / K / T
        }'
    echo quit >&3
    wait "$server_pid" 2>/dev/null || true
    server_pid=
    exec 3>&-
done
