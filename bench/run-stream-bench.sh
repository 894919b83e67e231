#!/bin/sh
# The benchmark of long runs and threads: the full scene built on one thread
# against all cores, and streamed scenes (steps built as they are shown) of
# 1 to 1150 steps, in-process and in the viewer under Xvfb. It writes its
# models (several GB) into its own work folder and removes them at the end
# (KEEP_MODELS=1 keeps them), and puts its tables into docs/BENCHMARKS.md.
#
# Usage: bench/run-stream-bench.sh [BUILD_DIR] [WORK_DIR]
#   BUILD_DIR   the build tree to use (default build, configured if new)
#   WORK_DIR    where the models go (default BUILD_DIR/bench-stream)
# RUNS=n sets the timed runs per figure (default 3). BASE_PLUGINS=dir adds
# the full-scene load of the plug-in found below dir (an earlier build's
# lib folder) as the figure to compare with.
set -eu

cd "$(dirname "$0")/.."
build=${1:-build}
work=${2:-$build/bench-stream}
runs=${RUNS:-3}
doc=docs/BENCHMARKS.md

. bench/buildTargets.sh
buildTargets "$build" makeBenchModel benchKRM krmSwapCounter osgPluginKRM KRMViewer runInXvfb
build=$(cd "$build" && pwd)
mkdir -p "$work"
work=$(cd "$work" && pwd)
tmp=$(mktemp -d /tmp/krmbench.XXXXXX)
cleanup() {
    rm -rf "$tmp"
    [ "${KEEP_MODELS:-}" = 1 ] || rm -rf "$work/s1" "$work/s20" "$work/s500" "$work/s1150"
}
trap cleanup EXIT

# steps and grid side of each model: 1M points with 1, 20 and 500 steps,
# 4M points with 20, and 650 000 points with 1150 (3 GB).
for shape in "1 1000" "20 1000" "20 2000" "500 1000" "1150 806"; do
    set -- $shape
    [ -f "$work/s$1/grid$2.krm" ] || "$build/bin/makeBenchModel" -s "$1" "$work/s$1" "$2"
done

bench() { OSG_LIBRARY_PATH=${plugins:-$build/lib} "$build/bin/benchKRM" "$@"; }

# The full scene: load time and peak growth on one thread and on the default.
full() {   # label options model
    line=$(bench --no-osgb --runs "$runs" ${2:+--options "$2"} "$3" | grep "^grid[0-9]*: floor")
    echo "$1 $(echo "$line" | awk '{ print $9, $12, $17 }')" >> "$tmp/full.txt"   # load s, scene MiB, growth MiB
}
: > "$tmp/full.txt"
for side in 1000 2000; do
    model=$work/s20/grid$side.krm
    if [ -n "${BASE_PLUGINS:-}" ]; then
        plugins=$BASE_PLUGINS
        full "base$side" "" "$model"
        plugins=""
    fi
    full "one$side" "threads=1" "$model"
    full "all$side" "" "$model"
done

# Streamed, in-process: the time readNode takes, memory after every step.
: > "$tmp/stream.txt"
for shape in "1 1000" "20 1000" "500 1000" "1150 806"; do
    set -- $shape
    bench --stream --runs "$runs" "$work/s$1/grid$2.krm" | grep ": stream steps" >> "$tmp/stream.txt"
done

# Streamed, in the viewer at 10 steps a second.
: > "$tmp/viewer.txt"
viewer() {   # label model threads seconds
    log=$tmp/$1.log
    MIN_SECONDS=$4 VIEWER_LOG=$log bench/viewerFrameRate.sh "$build/bin/KRMViewer" "$2" \
        "$build/lib/krmSwapCounter.so" "$build/lib" 10 -O "stream threads=$3" > "$tmp/$1.txt" || true
    summary=$(grep "streamed steps:" "$log" | tail -n 1)
    value() { awk -v name="$1" '$1 == name { print $2 }' "$tmp/$2.txt"; }
    echo "$1 $3 $(value frames_per_second "$1") $(value rss_bytes "$1") $(value load_seconds "$1")" \
         "$(echo "$summary" | awk '{ print $5, $7 }')" >> "$tmp/viewer.txt"
}
viewer "v1000x20" "$work/s20/grid1000.krm" 1 25
viewer "v1000x500" "$work/s500/grid1000.krm" 1 55
viewer "v2000x20" "$work/s20/grid2000.krm" 4 25
viewer "v806x1150" "$work/s1150/grid806.krm" 2 120

mib() { awk -v b="$1" 'BEGIN { if (b != "") printf "%.0f", b / 1048576; else printf "-" }'; }
row() { awk -v name="$1" '$1 == name' "$2"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "" && b != "" && b > 0) printf "%.2f", a / b; else printf "-" }'; }

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
{
    echo "<!-- stream-bench:begin (written by bench/run-stream-bench.sh; edits here are lost) -->"
    echo "Run of $(date -u +%Y-%m-%d) on $(nproc) processors ($cpu), best of $runs runs."
    echo ""
    echo "The full scene, 20 steps, on one thread and on the default ($(nproc) processors, at most 8 threads):"
    echo ""
    echo "| model | load, one thread (s) | load, default (s) | ratio | earlier build (s) | ratio to it | peak growth / scene bytes |"
    echo "|---|--:|--:|--:|--:|--:|--:|"
    for side in 1000 2000; do
        one=$(row "one$side" "$tmp/full.txt"); all=$(row "all$side" "$tmp/full.txt"); base=$(row "base$side" "$tmp/full.txt")
        t1=$(echo "$one" | awk '{ print $2 }'); ta=$(echo "$all" | awk '{ print $2 }'); tb=$(echo "$base" | awk '{ print $2 }')
        growth=$(echo "$all" | awk '{ printf "%.2f", $4 / $3 }')
        echo "| grid$side | $t1 | $ta | $(ratio "$ta" "$t1") | ${tb:--} | $(ratio "$ta" "$tb") | $growth |"
    done
    echo ""
    echo "Streamed (\`-O stream\`), in-process: readNode, then every step shown once by update traversals (no GL):"
    echo ""
    echo "| model | steps | readNode (s) | resident after readNode (MiB) | resident after every step (MiB) | peak (MiB) |"
    echo "|---|--:|--:|--:|--:|--:|"
    awk '{ printf "| %s | %s | %s | %s | %s | %s |\n", $1, $4, $6, $9, $12, $15 }' "$tmp/stream.txt" | sed 's/: |/ |/'
    echo ""
    echo "Streamed in KRMViewer under Xvfb (1280 × 1024, llvmpipe), 10 steps a second; resident once every step was due"
    echo "at least once (and, for 20 steps, many times):"
    echo ""
    echo "| model | workers | frames drawn per second | steps shown | built while due | on time | resident (MiB) | start to first frame (s) |"
    echo "|---|--:|--:|--:|--:|--:|--:|--:|"
    while read -r label threads fps rss load shown late; do
        share=$(awk -v s="$shown" -v l="$late" 'BEGIN { if (s > 0) printf "%.1f %%", 100 * (s - l) / s; else printf "-" }')
        echo "| ${label#v} | $threads | $fps | $shown | $late | $share | $(mib "$rss") | $load |"
    done < "$tmp/viewer.txt"
    echo "<!-- stream-bench:end -->"
} > "$tmp/results.md"

bench/writeDocSection.sh "$doc" stream-bench "$tmp/results.md" "## Long runs and threads"
cat "$tmp/results.md"

