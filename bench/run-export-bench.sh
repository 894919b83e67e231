#!/bin/sh
# The export benchmark: how fast KRMViewer writes a video (and numbered PNG
# frames) of every step, off screen under Xvfb, on the demo model and on the
# 1M-point grid. Puts its table into docs/BENCHMARKS.md between the
# export-bench marks.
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

mkdir -p "$models"
[ -f "$models/dambreak.krm" ] || "$build/bin/makeDemoModel" "$models/dambreak.krm"
[ -f "$models/grid1000.krm" ] || "$build/bin/makeBenchModel" "$models" 1000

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

rows=""
for name in dambreak grid1000; do
    model=$models/$name.krm
    one=$(best "$model" --snapshot 0 "$work/out/shot.png")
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
    echo "Command: \`bench/run-export-bench.sh\` (\`RUNS=n\`, \`SIZE=WxH\`)."
    echo "<!-- export-bench:end -->"
} > "$work/results.md"

bench/writeDocSection.sh "$doc" export-bench "$work/results.md" "## Export"
cat "$work/results.md"
echo "Results written to $doc"
