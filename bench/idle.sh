#!/bin/sh
# Start-up time and idle cost of VelMora left on its main screen, measured in
# a tmux session of 80x25 on a scratch program directory.
#   IDLE_SECONDS  how long to watch the idle program (default 20)
set -eu
cd "$(dirname "$0")/.."
BIN=build/velmora
ADMIN=build/velmora-admin
IDLE=${IDLE_SECONDS:-20}

command -v tmux >/dev/null 2>&1 || { echo "bench: needs tmux (apt-get install tmux)"; exit 1; }
[ -x "$BIN" ] && [ -x "$ADMIN" ] || { echo "bench: build first (make)"; exit 1; }

dir=$(mktemp -d /tmp/velmora-bench-XXXXXX)
session=velmora-bench-$$
cleanup() {
    tmux kill-session -t "$session" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT INT TERM

# First data files: the standard settings and a database of holidays.
"$ADMIN" init "$dir" >/dev/null
[ -f "$dir/velmora.dbf" ] || { echo "bench: velmora-admin init made no velmora.dbf"; exit 1; }

now_ms() { date +%s%3N; }

start=$(now_ms)
tmux new-session -d -s "$session" -x 80 -y 25 "VELMORA_DIR='$dir' exec '$PWD/$BIN'"
until tmux capture-pane -p -t "$session" 2>/dev/null | grep -q "Beenden"; do
    if [ $(( $(now_ms) - start )) -gt 10000 ]; then
        echo "bench: the main screen did not show within 10 s"
        tmux capture-pane -p -t "$session" 2>/dev/null || true
        exit 1
    fi
    sleep 0.005
done
shown=$(now_ms)
pid=$(tmux display-message -p -t "$session" '#{pane_pid}')

cpu_ns() {  # time on a CPU so far: schedstat in ns, else utime+stime in ticks
    if [ -r "/proc/$pid/schedstat" ]; then
        cut -d' ' -f1 "/proc/$pid/schedstat"
    else
        ticks=$(sed 's/.*) //' "/proc/$pid/stat" | awk '{print $12 + $13}')
        echo $(( ticks * 1000000000 / $(getconf CLK_TCK) ))
    fi
}
wakeups() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$pid/status"; }

# Let start-up settle, then watch.
sleep 1
cpu0=$(cpu_ns); wake0=$(wakeups); t0=$(now_ms)
sleep "$IDLE"
cpu1=$(cpu_ns); wake1=$(wakeups); t1=$(now_ms)

tmux send-keys -t "$session" b
for _ in $(seq 100); do
    tmux has-session -t "$session" 2>/dev/null || break
    sleep 0.05
done

awk -v startup="$((shown - start))" -v cpu="$((cpu1 - cpu0))" -v wakes="$((wake1 - wake0))" -v ms="$((t1 - t0))" 'BEGIN {
    printf "start-up to the first complete screen: %d ms\n", startup
    printf "idle for %.1f s on the main screen:\n", ms / 1000
    printf "  CPU time   %.2f ms (%.3f%% of one core)\n", cpu / 1e6, cpu / 1e6 / ms * 100
    printf "  wake-ups   %d (%.2f a second)\n", wakes, wakes / (ms / 1000)
}'
