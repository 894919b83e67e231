#!/bin/sh
# The export benchmark: how fast KRMViewer writes a video (and numbered PNG
# frames) of every step, off screen under Xvfb, on the demo model and on the
# 1M-point grid; and what a snapshot of one step of a long run (1M points,
# 300 steps) costs against the same mesh with one step. Puts its tables into
# docs/BENCHMARKS.md between the export-bench marks.
#
# Usage: bench/run-export-bench.sh [BUILD_DIR] [MODELS_DIR]
#   BUILD_DIR   the build tree to use (default build, configured if new)
#   MODELS_DIR  where the models go (default BUILD_DIR/bench-models)
# RUNS=n sets the timed runs per figure (default 3); SIZE=WxH the picture
# size (default 1280x1024).
set -eu

cd "$(dirname "$0")/.."
build=${1:-build}
models=${2:-$build/bench-models}
runs=${RUNS:-3}
size=${SIZE:-1280x1024}
doc=docs/BENCHMARKS.md

. bench/buildTargets.sh
buildTargets "$build" KRMViewer osgPluginKRM makeBenchModel makeDemoModel krmcaptionfont runInXvfb
build=$(cd "$build" && pwd)
command -v ffmpeg >/dev/null || { echo "run-export-bench: ffmpeg is needed (tools/install-deps.sh)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "run-export-bench: /usr/bin/time is needed (tools/install-deps.sh)" >&2; exit 1; }

mkdir -p "$models"
[ -f "$models/dambreak.krm" ] || "$build/bin/makeDemoModel" "$models/dambreak.krm"
[ -f "$models/grid1000.krm" ] || "$build/bin/makeBenchModel" "$models" 1000
mkdir -p "$models/steps300" "$models/steps1"
[ -f "$models/steps300/grid1000.krm" ] || "$build/bin/makeBenchModel" -s 300 "$models/steps300" 1000
[ -f "$models/steps1/grid1000.krm" ] || "$build/bin/makeBenchModel" -s 1 "$models/steps1" 1000

work=$(mktemp -d /tmp/krmexport.XXXXXX)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }

# Best wall-clock seconds of the viewer with the given export options.
best() {
    model=$1
    shift
    best_time=""
    i=0
    while [ "$i" -lt "$runs" ]; do
        rm -rf "$work/out"
        mkdir -p "$work/out"
        begin=$(now)
        OSG_LIBRARY_PATH=$build/lib \
            "$build/bin/runInXvfb" --screen 1280x1024x24 \
            "$build/bin/KRMViewer" --size "$size" "$@" "$model" > "$work/log" 2>&1 ||
            { echo "run-export-bench: the viewer failed:" >&2; tail -5 "$work/log" >&2; exit 1; }
        end=$(now)
        best_time=$(awk -v a="$begin" -v b="$end" -v best="$best_time" \
            'BEGIN { t = b - a; if (best == "" || t < best) best = t; printf "%.3f", best }')
        i=$((i + 1))
    done
    echo "$best_time"
}

# Best wall-clock seconds and least peak resident size (KiB) of the viewer
# alone, inside the Xvfb, over the runs: "seconds kib".
measured() {
    model=$1
    shift
    i=0
    figures=""
    while [ "$i" -lt "$runs" ]; do
        rm -rf "$work/out"
        mkdir -p "$work/out"
        OSG_LIBRARY_PATH=$build/lib \
            "$build/bin/runInXvfb" --screen 1280x1024x24 /usr/bin/time -f "%e %M" -o "$work/time" \
            "$build/bin/KRMViewer" --size "$size" "$@" "$model" > "$work/log" 2>&1 ||
            { echo "run-export-bench: the viewer failed:" >&2; tail -5 "$work/log" >&2; exit 1; }
        figures="$figures$(tail -n 1 "$work/time")
"
        i=$((i + 1))
    done
    printf "%s" "$figures" | awk 'NR == 1 || $1 < t { t = $1 } NR == 1 || $2 < m { m = $2 } END { printf "%.3f %d", t, m }'
}

# The last step of each: every point wet, the same picture of the same mesh.
long=$(measured "$models/steps300/grid1000.krm" --snapshot 300 "$work/out/shot.png")
single=$(measured "$models/steps1/grid1000.krm" --snapshot 1 "$work/out/shot.png")
snapshots=$(echo "$long $single" | awk '{
    tr = $1 / $3; mr = $2 / $4
    printf "| 1000000 points, 300 steps | 300 | %.2f | %.0f |\n", $1, $2 / 1024
    printf "| 1000000 points, 1 step | 1 | %.2f | %.0f |\n", $3, $4 / 1024
    printf "| ratio (target at most 1.5) | | %.2f (%s) | %.2f (%s) |\n", tr, tr <= 1.5 ? "met" : "missed", mr, mr <= 1.5 ? "met" : "missed" }')

rows=""
for name in dambreak grid1000; do
    model=$models/$name.krm
    one=$(best "$model" --snapshot 1 "$work/out/shot.png")
    steps=$(sed -n 's/^\[KRM Loader\]  \([0-9]*\) stages.*/\1/p' "$work/log")
    points=$(ncdump -h "$model" | sed -n 's/^[[:space:]]*number_of_points = \([0-9]*\) ;.*/\1/p')
    movie=$(best "$model" --movie "$work/out/movie.mp4")
    bytes=$(wc -c < "$work/out/movie.mp4")
    frames=$(best "$model" --frames "$work/out/frames")
    # The set-up (load, buffer, first frame) is what a one-step snapshot
    # costs; the rest is drawing, reading back and encoding the steps.
    rows="$rows$(awk -v n="$name" -v p="$points" -v s="$steps" -v one="$one" -v m="$movie" -v f="$frames" -v b="$bytes" 'BEGIN {
        mr = (m > one) ? (s - 1) / (m - one) : 0; fr = (f > one) ? (s - 1) / (f - one) : 0
        printf "| %s | %d | %d | %.2f | %.2f | %.2f | %.1f | %.2f | %.1f | %.2f | %.1f |\n", n, p, s, one, m, f, mr, mr / 10, fr, mr / fr, b / 1048576 }')
"
done

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
{
    echo "<!-- export-bench:begin (written by bench/run-export-bench.sh; edits here are lost) -->"
    echo "Run of $(date -u +%Y-%m-%d) on $(nproc) processors ($cpu), Linux $(uname -r); $(ffmpeg -version | head -n 1 | awk '{ print $1, $2, $3 }');"
    echo "pictures $size, Mesa's llvmpipe under Xvfb, best of $runs runs, page cache warm. The export rates leave out the set-up"
    echo "(load, off-screen buffer, first frame), which the one-step snapshot measures:"
    echo ""
    echo "| model | points | steps | snapshot of one step (s) | video of every step (s) | PNG frames of every step (s) | video export (steps/s) | video export / playback at 10 steps/s | PNG export (steps/s) | video / PNG export | video (MiB) |"
    echo "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|"
    printf "%s" "$rows"
    echo ""
    echo "A snapshot of one step, loaded streamed as every export is (no \`-O\`): the viewer's own wall-clock time"
    echo "(best of $runs) and peak resident size (least of $runs), under GNU time inside the Xvfb:"
    echo ""
    echo "| model | step | snapshot (s) | peak resident (MiB) |"
    echo "|---|--:|--:|--:|"
    printf "%s\n" "$snapshots"
    echo ""
    echo "Command: \`bench/run-export-bench.sh\` (\`RUNS=n\`, \`SIZE=WxH\`)."
    echo "<!-- export-bench:end -->"
} > "$work/results.md"

bench/writeDocSection.sh "$doc" export-bench "$work/results.md" "## Export"
cat "$work/results.md"
echo "Results written to $doc"
