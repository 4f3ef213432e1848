#!/usr/bin/env bash
# The server's whole-process CPU as an admin sees it: the release
# `brov-server` on a fresh demo install on 127.0.0.1, with the project's test
# clients playing on it (one usercmd per 50 ms each, archives proved with
# "cp"), and the share of one core the process took over a fixed window,
# from the utime and stime of /proc/<pid>/stat. Run by hand, never by the
# test run: the figure depends on the machine and its load.
#
#   scripts/process-share.sh [--clients N] [--seconds S] [--build DIR]
#                            [--keep DIR] [--frame-end-reads] [--perf]
#                            [cod1|cod2 ...]
#
# With --frame-end-reads each client reads its socket once per frame, at the
# frame's end, instead of waiting on it: on 127.0.0.1 the system call that
# sends a datagram also wakes a receiver that sleeps on its socket, work a
# server whose clients play from other machines never does (a tenth to a
# fifth of a 64-client server's time here). Such clients acknowledge each
# snapshot up to a frame later, as clients 50 ms away do.
#
# The user and kernel parts of /proc come from the system's clock tick (250
# a second here), which finds the thread in one mode or the other: a loop
# that runs 2 to 4 ms of each 50 ms frame is caught about once a frame, at
# the same few points of its frame for a whole run, since the frame and the
# tick keep their phase. So a run's split can land on the sending call or
# beside it: the same CoD2 server's kernel part read 0.9 % in one run and
# 2.0 % in the next (the whole, the sum of the two, is exact). With --perf,
# perf follows the server through the same window: `perf record` samples
# it 4,000 times a second of its CPU time, which splits the whole to within
# a few tenths of a point, and `perf stat` counts its system calls by name,
# its context switches and its page faults. A second line gives those a
# second, and the kernel's part per datagram sent (one a frame to each
# playing client). It needs a perf that may see the kernel's side (root, or
# kernel.perf_event_paranoid at 1 or less) and the syscall tracepoints.
#
# Without a game it measures CoD1, then CoD2. The build directory (default
# build/release) must hold brov-server, make_demo_install and the game's
# test client:
#   cmake --build build/release -j2 --target brov-server make_demo_install \
#     cod1_testclient cod2_testclient
# With BROV_SHARE_PERF set (a perf.data path prefix), `perf record -g` follows
# the server through the window and writes <prefix>.<game>.data.
set -euo pipefail

clients=64
seconds=20
build=build/release
keep=
use_perf=
client_reads=()
games=()
while [ $# -gt 0 ]; do
    case "$1" in
        --clients) clients=${2:?--clients takes a count}; shift 2 ;;
        --seconds) seconds=${2:?--seconds takes a count}; shift 2 ;;
        --build) build=${2:?--build takes a directory}; shift 2 ;;
        --keep) keep=${2:?--keep takes a directory}; shift 2 ;;
        --frame-end-reads) client_reads=(--read-at-frame-end); shift ;;
        --perf) use_perf=1; shift ;;
        cod1 | cod2) games+=("$1"); shift ;;
        *) echo "usage: process-share.sh [--clients N] [--seconds S] [--build DIR] [--keep DIR] [--frame-end-reads] [--perf] [cod1|cod2 ...]" >&2
           exit 2 ;;
    esac
done
[ ${#games[@]} -gt 0 ] || games=(cod1 cod2)
case "$clients" in '' | *[!0-9]*) echo "process-share: --clients takes a count" >&2; exit 2 ;; esac
case "$seconds" in '' | *[!0-9]*) echo "process-share: --seconds takes a count" >&2; exit 2 ;; esac
if [ "$clients" -lt 1 ] || [ "$clients" -gt 64 ]; then echo "process-share: 1 to 64 clients" >&2; exit 2; fi
[ "$seconds" -ge 1 ] || { echo "process-share: the window is at least a second" >&2; exit 2; }
for tool in brov-server make_demo_install cod1_testclient cod2_testclient; do
    [ -x "$build/$tool" ] || { echo "process-share: $build/$tool is not built" >&2; exit 2; }
done
if [ -n "$use_perf" ]; then
    command -v perf >/dev/null || { echo "process-share: --perf needs perf" >&2; exit 2; }
fi

# How long the joining may take: the server answers one address's
# challenges one a second after a burst of ten, and every client is on
# 127.0.0.1.
join_limit=$((clients * 2 + 60))
ticks_per_second=$(getconf CLK_TCK)

work=$(mktemp -d)
server_pid=
perf_pid=
split_pid=
count_pid=
client_pids=()

stop_clients() {
    local pid
    for pid in "${client_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${client_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    client_pids=()
}

stop_server() {
    [ -n "$server_pid" ] || return 0
    echo quit >&3 || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
}

cleanup() {
    stop_clients
    local pid
    for pid in "$perf_pid" "$split_pid" "$count_pid"; do
        [ -z "$pid" ] || { kill -INT "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
    done
    stop_server
    exec 3>&- || true
    if [ -n "$keep" ]; then
        mkdir -p "$keep" && cp -r "$work"/. "$keep"/
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A UDP port on 127.0.0.1 that nothing held a moment ago.
free_port() {
    python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The utime and the stime of a process, in clock ticks: fields 14 and 15 of
# /proc/<pid>/stat, counted after the command name's closing parenthesis.
cpu_ticks() {
    local stat
    stat=$(<"/proc/$1/stat")
    stat=${stat##*) }
    # shellcheck disable=SC2086
    set -- $stat
    # User ticks, then kernel ticks.
    echo "${12} ${13}"
}

# Asks the console for "status" and prints the table it answers with; fails
# when no table comes within the limit or the server is gone. A line the
# console does not know follows it, so the table is whole once that line's
# complaint is in the log.
status_table() {
    local log=$1 deadline mark
    mark="process_share_mark_$(date +%s%N)"
    printf 'status\n%s\n' "$mark" >&3
    deadline=$((SECONDS + 30))
    while ! grep -q "unknown command.*$mark" "$log"; do
        kill -0 "$server_pid" 2>/dev/null || return 1
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.1
    done
    awk -v mark="$mark" '/num score ping /{table=""; next} /unknown command/ && index($0, mark){printf "%s", table; exit}
        {table = table $0 "\n"}' "$log"
}

# Clients that play: a numeric ping below 999 (the server has measured it
# from acknowledged snapshots), not "CNCT" or "ZMBI".
count_playing() {
    awk '$1 ~ /^[0-9]+$/ && $3 ~ /^[0-9]+$/ && $3 < 999 { n++ } END { print n + 0 }'
}

# One test client, started again while it fails to get in (its challenge
# meets the server's per-address limit); killed with its runner.
play() {
    local game=$1 k=$2 install=$3 port=$4 pid=
    trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null; exit 0' TERM
    local deadline=$((SECONDS + join_limit))
    while [ $SECONDS -lt $deadline ]; do
        "$build/${game}_testclient" --name "share$k" --usercmds 100000 "${client_reads[@]}" --main "$install/main" "127.0.0.1:$port" \
            >/dev/null 2>>"$work/clients.err" &
        pid=$!
        if wait "$pid"; then return 0; fi
        pid=
    done
}

# The system calls --perf counts by name; the rest are counted together.
named_calls=(futex recvmmsg sendmmsg sendto recvfrom write brk mmap munmap madvise clock_nanosleep nanosleep)

# The second line of --perf: the whole CPU (the ticks of /proc, exact in
# sum) split as perf's samples split it, the system calls, context switches
# and page faults a second, and the kernel's part per datagram sent.
perf_line() {
    local game=$1 split=$2 calls=$3 ticks=$4 start=$5 end=$6 playing=$7 samples
    samples=$(perf report -i "$split" -F overhead_sys,sample,comm -g none --stdio -t ';' 2>/dev/null |
        awk -F ';' '!/^#/ && NF >= 3 { sub(/%/, "", $1); sys += $1; n += $2 } END { if (n > 0) printf "%s %d", sys / 100, n }')
    [ -n "$samples" ] || return 1
    [ -s "$calls" ] || return 1
    local kernel_fraction sample_count
    read -r kernel_fraction sample_count <<<"$samples"
    awk -F , -v g="$game" -v f="$kernel_fraction" -v n="$sample_count" -v t="$ticks" -v hz="$ticks_per_second" \
        -v s="$start" -v e="$end" -v p="$playing" '
        !/^#/ && NF >= 3 && $1 ~ /^[0-9]+$/ {
            name = $3; sub(/^syscalls:sys_enter_/, "", name)
            if (name == "raw_syscalls:sys_enter") total = $1
            else if (name == "context-switches") switches = $1
            else if (name == "page-faults") faults = $1
            else { count[name] = $1; order[++named] = name }
        }
        END {
            w = e - s; whole = t / hz / w
            line = ""; rest = total
            for (i = 1; i <= named; ++i) {
                c = count[order[i]]; rest -= c
                if (c > 0) line = line sprintf("%s %.1f, ", order[i], c / w)
            }
            printf "%s: by perf (%d samples): user %.1f %%, kernel %.1f %% of a core; %.1f system calls a second (%sother %.1f), %.1f context switches and %.1f page faults a second", \
                g, n, 100 * whole * (1 - f), 100 * whole * f, total / w, line, rest / w, switches / w, faults / w
            if (p > 0) printf "; %.1f us in the kernel per datagram sent", 1e6 * whole * f / (p * 20)
            printf "\n"
        }' "$calls"
}

measure() {
    local game=$1 install="$work/$1-install" log="$work/$1-server.log" port playing table
    "$build/make_demo_install" --game "$game" "$install"
    port=$(free_port)
    rm -f "$work/console" && mkfifo "$work/console"
    exec 3<>"$work/console"
    "$build/brov-server" --game "$game" --game-dir "$install" --port "$port" --max-clients "$clients" \
        --set net_ip=127.0.0.1 --set sv_master1= mp_demo <"$work/console" >"$log" 2>&1 &
    server_pid=$!
    status_table "$log" >/dev/null || { echo "process-share: $game: the server did not start" >&2; cat "$log" >&2; exit 1; }
    local k
    for ((k = 0; k < clients; ++k)); do
        play "$game" "$k" "$install" "$port" &
        client_pids+=($!)
    done
    local deadline=$((SECONDS + join_limit))
    playing=0
    while :; do
        table=$(status_table "$log") || { echo "process-share: $game: no status from the server" >&2; exit 1; }
        playing=$(count_playing <<<"$table")
        [ "$playing" -lt "$clients" ] || break
        [ $SECONDS -lt $deadline ] || { echo "process-share: $game: $playing of $clients clients play after ${join_limit} s" >&2; exit 1; }
        sleep 1
    done
    # The last client's connect is connectionless traffic, after which the
    # receive thread takes each datagram alone for a second: the window
    # opens once that second is over, so that it reads the play alone.
    sleep 2
    if [ -n "${BROV_SHARE_PERF:-}" ]; then
        perf record -g -o "$BROV_SHARE_PERF.$game.data" -p "$server_pid" -- sleep "$seconds" 2>"$work/perf.err" &
        perf_pid=$!
    fi
    if [ -n "$use_perf" ]; then
        perf record -q -e cpu-clock -F 4000 -o "$work/$game-split.data" -p "$server_pid" -- sleep "$seconds" \
            >/dev/null 2>"$work/$game-split.err" &
        split_pid=$!
        perf stat -x , -o "$work/$game-calls.csv" -p "$server_pid" \
            -e "raw_syscalls:sys_enter,context-switches,page-faults$(printf ',syscalls:sys_enter_%s' "${named_calls[@]}")" \
            -- sleep "$seconds" >/dev/null 2>"$work/$game-calls.err" &
        count_pid=$!
    fi
    local start end user_before kernel_before user_after kernel_after
    read -r user_before kernel_before < <(cpu_ticks "$server_pid")
    start=$(date +%s.%N)
    sleep "$seconds"
    read -r user_after kernel_after < <(cpu_ticks "$server_pid")
    end=$(date +%s.%N)
    table=$(status_table "$log") || { echo "process-share: $game: no status from the server" >&2; exit 1; }
    playing=$(count_playing <<<"$table")
    if [ -n "$perf_pid" ]; then wait "$perf_pid" || true; perf_pid=; fi
    if [ -n "$use_perf" ]; then
        wait "$split_pid" || true
        split_pid=
        wait "$count_pid" || true
        count_pid=
    fi
    awk -v g="$game" -v c="$clients" -v p="$playing" -v u="$((user_after - user_before))" \
        -v k="$((kernel_after - kernel_before))" -v hz="$ticks_per_second" \
        -v s="$start" -v e="$end" -v r="${client_reads:+, reading at frame ends}" -v load="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
        w = e - s; printf "%s: %d clients (%d playing at the end%s), %.1f s window: %.1f %% of a core (user %.1f %%, kernel %.1f %%; load %s)\n",
        g, c, p, r, w, 100 * (u + k) / hz / w, 100 * u / hz / w, 100 * k / hz / w, load }'
    if [ -n "$use_perf" ]; then
        perf_line "$game" "$work/$game-split.data" "$work/$game-calls.csv" "$((user_after - user_before + kernel_after - kernel_before))" \
            "$start" "$end" "$playing" || { echo "process-share: $game: perf gave no figures:" >&2; cat "$work/$game-split.err" "$work/$game-calls.err" >&2; }
    fi
    stop_clients
    stop_server
    exec 3>&-
}

for game in "${games[@]}"; do measure "$game"; done
