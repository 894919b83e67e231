#!/bin/sh
# The benchmark of a pick in the window: the ray through the bed and the
# step shown, then the probe of the point, through the viewer's picker, on
# the probe benchmark's 650 000-point, 1150-step model (streamed, as it is
# shown) and on the demo (built whole). The models are kept in BUILD_DIR;
# the table goes into docs/BENCHMARKS.md.
#
# Usage: bench/run-pick-bench.sh [BUILD_DIR]
# PICKS=n sets the timed picks per model (default 50).
set -eu

cd "$(dirname "$0")/.."
build=${1:-build}
picks=${PICKS:-50}
doc=docs/BENCHMARKS.md

. bench/buildTargets.sh
buildTargets "$build" makeBenchModel makeDemoModel benchPick osgPluginKRM
build=$(cd "$build" && pwd)
large=$(benchModel "$build" 1150 806)
demo=$build/bench-models/demo.krm
[ -f "$demo" ] || "$build/bin/makeDemoModel" "$demo" > /dev/null

tmp=$(mktemp -d /tmp/krmpick.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
# Read once, so that the figures come from the page cache.
cat "$large" "$demo" > /dev/null
OSG_LIBRARY_PATH=$build/lib "$build/bin/benchPick" --picks "$picks" --options stream "$large" 2>/dev/null > "$tmp/large.txt"
OSG_LIBRARY_PATH=$build/lib "$build/bin/benchPick" --picks "$picks" "$demo" 2>/dev/null > "$tmp/demo.txt"
value() { awk -v name="$2" '$1 == name { print $2 }' "$tmp/$1.txt"; }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f", 1000 * s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
row() {
    echo "| $2 | $(ms "$(value "$1" first_pick_seconds)") | $(ms "$(value "$1" pick_median_seconds)") | $(ms "$(value "$1" pick_best_seconds)") | $(ms "$(value "$1" ray_median_seconds)") | $(ratio "$(value "$1" ray_median_seconds)" "$(value "$1" pick_median_seconds)") |"
}
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
{
    echo "<!-- pick-bench:begin (written by bench/run-pick-bench.sh; edits here are lost) -->"
    echo "Run of $(date -u +%Y-%m-%d) on $(value large processors) processors ($cpu), $picks picks per model at"
    echo "random points of the middle of a view straight down on the whole model, the last step shown, the"
    echo "files in the page cache. A pick is what a click costs before its line is printed: the ray through"
    echo "the bed and the step shown, then the probe's series at the point met (one call of the named method)."
    echo ""
    echo "| model | first pick (ms) | pick, median (ms) | pick, best (ms) | the ray alone, median (ms) | ray's share |"
    echo "|---|--:|--:|--:|--:|--:|"
    row large "grid806 (649 636 points, 1 296 050 triangles, 1150 steps), streamed"
    row demo "the demo (50 600 points, 100 284 triangles, 100 steps), built whole"
    echo ""
    echo "The first pick also opens the file, reads the mesh and indexes its triangles for the probe."
    echo "<!-- pick-bench:end -->"
} > "$tmp/results.md"

bench/writeDocSection.sh "$doc" pick-bench "$tmp/results.md" "## Pick"
cat "$tmp/results.md"
