#!/bin/sh
# Frame rate and resident memory of a viewer animating a model, in an Xvfb
# server of its own (software OpenGL), started by runInXvfb beside the viewer
# as the window tests start theirs. Frames are counted by the swap
# counter preloaded into the viewer; nothing in the viewer changes.
#
# Usage: viewerFrameRate.sh VIEWER MODEL SWAP_COUNTER_LIBRARY PLUGIN_LIBRARY_DIR [SECONDS [OPTION ...]]
# Writes "name value" lines to standard output: frames_per_second over the
# last SECONDS (default 5), rss_bytes and hwm_bytes once every step has been
# drawn, load_seconds (start to first frame), frames and seconds (the
# counted window). OPTIONs go to the viewer before the model (e.g. -O stream).
# MIN_SECONDS=n animates at least n seconds before memory counts;
# VIEWER_LOG=file keeps the viewer's output, written at the INFO level.
set -u

if [ $# -lt 4 ]; then
    echo "Usage: $0 VIEWER MODEL SWAP_COUNTER_LIBRARY PLUGIN_LIBRARY_DIR [SECONDS]" >&2
    exit 2
fi
viewer=$1
# Once more, in a display of its own, with the arguments as given.
if [ -z "${KRM_BENCH_DISPLAY:-}" ]; then
    KRM_BENCH_DISPLAY=yes exec "$(dirname "$viewer")/runInXvfb" --screen 1280x1024x24 "$0" "$@"
fi
model=$2
counter=$3
plugins=$4
window=${5:-5}
shift 4
[ $# -gt 0 ] && shift
min_seconds=${MIN_SECONDS:-0}
min_frames=${MIN_FRAMES:-40}   # frames before memory counts: enough to pass every step
[ -x "$viewer" ] || { echo "viewerFrameRate: no viewer at $viewer" >&2; exit 1; }
[ -f "$counter" ] || { echo "viewerFrameRate: no swap counter at $counter" >&2; exit 1; }

work=$(mktemp -d /tmp/krmbench.XXXXXX) || exit 1
vpid=""
cleanup() {
    [ -n "$vpid" ] && kill "$vpid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
    echo "viewerFrameRate: $*" >&2
    [ -f "$work/viewer.log" ] && sed 's/^/    /' "$work/viewer.log" >&2
    exit 1
}

started=$DISPLAY

now() { date +%s.%N; }
begin=$(now)
level=${OSG_NOTIFY_LEVEL:-NOTICE}
[ -n "${VIEWER_LOG:-}" ] && level=INFO
DISPLAY=$started OSG_LIBRARY_PATH=$plugins LD_PRELOAD=$counter KRM_SWAP_LOG=$work/swaps OSG_NOTIFY_LEVEL=$level \
    "$viewer" "$@" "$model" > "$work/viewer.log" 2>&1 &
vpid=$!

# The load ends, the window opens and the first frame is swapped.
for i in $(seq 1200); do
    [ -f "$work/swaps" ] && break
    kill -0 "$vpid" 2>/dev/null || fail "the viewer ended before its first frame"
    sleep 0.1
done
[ -f "$work/swaps" ] || fail "no frame within two minutes"
first=$(now)

field() { awk -v name="$1" '$1 == name { print $2 }' "$2"; }
resident() { awk '$1 == "VmRSS:" { print $2 * 1024 }' "/proc/$vpid/status" 2>/dev/null; }

# Every step must have been drawn (its buffer objects made) before memory
# counts. The animation is timed, so a slow viewer skips steps: wait for
# enough frames, and for the resident size to settle.
start_swaps=$(field swaps "$work/swaps")
r1=0; r2=0; r3=0
settled=""
for i in $(seq 300); do
    sleep 1
    kill -0 "$vpid" 2>/dev/null || fail "the viewer ended while being measured"
    r3=$r2; r2=$r1; r1=$(resident)
    drawn=$(( $(field swaps "$work/swaps") - start_swaps ))
    if [ "$i" -ge 3 ] && [ "$i" -ge "$min_seconds" ] && [ "$drawn" -ge "$min_frames" ] &&
       awk -v a="$r3" -v b="$r1" 'BEGIN { exit !(b <= a * 1.01) }'; then
        settled=yes
        break
    fi
done
[ -n "$settled" ] || fail "the viewer's memory did not settle within five minutes"

cp "$work/swaps" "$work/sample1"
sleep "$window"
cp "$work/swaps" "$work/sample2"
status=/proc/$vpid/status
[ -r "$status" ] || fail "the viewer ended while being measured"
rss=$(awk '$1 == "VmRSS:" { print $2 * 1024 }' "$status")
hwm=$(awk '$1 == "VmHWM:" { print $2 * 1024 }' "$status")

frames=$(( $(field swaps "$work/sample2") - $(field swaps "$work/sample1") ))
seconds=$(awk -v a="$(field last "$work/sample1")" -v b="$(field last "$work/sample2")" 'BEGIN { printf "%.3f", b - a }')

# Escape ends the run; a viewer that does not take it is stopped.
DISPLAY=$started xdotool key Escape 2>/dev/null
for i in $(seq 50); do
    kill -0 "$vpid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$vpid" 2>/dev/null; then
    kill "$vpid" 2>/dev/null
    ended="signal"
else
    ended="escape"
fi
wait "$vpid" 2>/dev/null
vpid=""
[ -n "${VIEWER_LOG:-}" ] && cp "$work/viewer.log" "$VIEWER_LOG"

echo "frames $frames"
echo "seconds $seconds"
awk -v f="$frames" -v s="$seconds" 'BEGIN { if (s > 0) printf "frames_per_second %.2f\n", f / s }'
echo "rss_bytes $rss"
echo "hwm_bytes $hwm"
awk -v a="$begin" -v b="$first" 'BEGIN { printf "load_seconds %.2f\n", b - a }'
echo "ended_by $ended"
