#!/bin/sh
# How long the plug-in's netCDF lock keeps another client of the plug-in
# waiting (another model playing in the same process): while a 1M-point
# model loads in full, while it loads streamed, and while each streamed step
# is built and shown; on the plain model and with missing_value lists of a
# thousand and a million values on x, y, z and stage. Puts its table into
# docs/BENCHMARKS.md.
#
# Usage: bench/run-lock-bench.sh [BUILD_DIR] [WORK_DIR]
#   BUILD_DIR   the build tree to use (default build, configured if new)
#   WORK_DIR    where the models go (default BUILD_DIR/bench-lock, 350 MB)
# RUNS=n sets the runs per figure (default 3). BASE_PLUGINS=dir adds the
# figures of the plug-in found below dir (an earlier build's lib folder),
# but for the million-value list, which an earlier build takes hours over.
set -eu

cd "$(dirname "$0")/.."
build=${1:-build}
work=${2:-$build/bench-lock}
runs=${RUNS:-3}
doc=docs/BENCHMARKS.md

. bench/buildTargets.sh
buildTargets "$build" makeBenchModel benchKRM osgPluginKRM
build=$(cd "$build" && pwd)
mkdir -p "$work"
tmp=$(mktemp -d /tmp/krmbench.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

[ -f "$work/grid1000.krm" ] || "$build/bin/makeBenchModel" "$work" 1000
for markers in 1000 1000000; do
    [ -f "$work/grid1000m$markers.krm" ] || "$build/bin/makeBenchModel" -m "$markers" "$work" 1000
done

lock() {   # label plugins model
    OSG_LIBRARY_PATH=$2 "$build/bin/benchKRM" --lock --runs "$runs" "$3" | grep ": lock steps" |
        sed "s/^/$1 /" >> "$tmp/lock.txt"
}
: > "$tmp/lock.txt"
for model in grid1000 grid1000m1000 grid1000m1000000; do
    lock this "$build/lib" "$work/$model.krm"
    if [ -n "${BASE_PLUGINS:-}" ] && [ "$model" != grid1000m1000000 ]; then
        lock earlier "$BASE_PLUGINS" "$work/$model.krm"
    fi
done

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
{
    echo "<!-- lock-bench:begin (written by bench/run-lock-bench.sh; edits here are lost) -->"
    echo "Run of $(date -u +%Y-%m-%d) on $(nproc) processors ($cpu); the longest wait of $runs runs, the best time."
    echo "The probe's own longest call, with nothing else running, is the figure's floor (about $(awk '{ printf "%.1f", $7 * 1000; exit }' "$tmp/lock.txt") ms here)."
    echo ""
    echo "| model | plug-in | full load (s) | longest wait in it (ms) | wait / load | streamed load (s) | longest wait in it (ms) | longest wait per streamed step (ms) |"
    echo "|---|---|--:|--:|--:|--:|--:|--:|"
    # label name: lock steps N idle I s load L s held H s open O s held P s play Y s step_held S s
    awk '{ name = $2; sub(":", "", name); markers = name; sub("grid1000m?", "", markers)
           what = markers == "" ? "grid1000" : "grid1000, " markers " missing values"
           printf "| %s | %s | %.3f | %.1f | %.3f | %.3f | %.1f | %.1f |\n", what, $1, $10, $13 * 1000,
                  ($10 > 0 ? $13 / $10 : 0), $16, $19 * 1000, $25 * 1000 }' "$tmp/lock.txt"
    echo "<!-- lock-bench:end -->"
} > "$tmp/results.md"

bench/writeDocSection.sh "$doc" lock-bench "$tmp/results.md" "## The netCDF lock"
cat "$tmp/results.md"
