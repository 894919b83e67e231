#!/bin/sh
# The benchmark of the probe: the time series of one point, and of 100, of a
# 650 000-point, 1150-step model (3 GB) from the page cache, through the
# sequence's named method as any client calls it. The model is written once
# into BUILD_DIR/bench-models and kept; the table goes into docs/BENCHMARKS.md.
#
# Usage: bench/run-probe-bench.sh [BUILD_DIR]
# RUNS=n sets the timed runs per figure (default 5).
set -eu

cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-5}
doc=docs/BENCHMARKS.md

. bench/buildTargets.sh
buildTargets "$build" makeBenchModel benchProbe osgPluginKRM
build=$(cd "$build" && pwd)
model=$(benchModel "$build" 1150 806)

tmp=$(mktemp -d /tmp/krmprobe.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
OSG_LIBRARY_PATH=$build/lib "$build/bin/benchProbe" --runs "$runs" "$model" > "$tmp/out.txt"
value() { awk -v name="$1" '$1 == name { print $2 }' "$tmp/out.txt"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f", 1000 * s }'; }

one=$(value one_point_seconds); first=$(value first_probe_seconds); floor=$(value floor_three_columns_seconds)
many=$(value many_points_one_call_seconds); singles=$(value many_points_one_call_each_seconds)
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
{
    echo "<!-- probe-bench:begin (written by bench/run-probe-bench.sh; edits here are lost) -->"
    echo "Run of $(date -u +%Y-%m-%d) on $(value processors) processors ($cpu), best of $runs runs, each at other"
    echo "random points of grid806 (649 636 points, 1150 steps, 3.0 GB), the file in the page cache, the scene streamed:"
    echo ""
    echo "| what | time (ms) | target (ms) | ratio to target | ratio to the netCDF floor |"
    echo "|---|--:|--:|--:|--:|"
    echo "| first probe of the scene: opens the file, reads the mesh, indexes 1 296 050 triangles, one series | $(ms "$first") | 300 | $(ratio "$first" 0.3) | - |"
    echo "| one point | $(ms "$one") | 300 | $(ratio "$one" 0.3) | $(ratio "$one" "$floor") |"
    echo "| 100 points in one call (arrays) | $(ms "$many") | 3000 | $(ratio "$many" 3) | $(ratio "$many" "$(awk -v f="$floor" 'BEGIN { print 100 * f }')") |"
    echo "| 100 points, one call each | $(ms "$singles") | 3000 | $(ratio "$singles" 3) | - |"
    echo ""
    echo "The first probe leaves the process $(awk -v b="$(value first_probe_resident_growth_bytes)" 'BEGIN { printf "%.0f", b / 1048576 }') MiB larger: the mesh in double precision, its corners and the"
    echo "triangles' index, kept with the scene."
    echo ""
    echo "The netCDF floor: the stage columns of a triangle's three corners, 1150 values each, read with"
    echo "\`nc_get_vara_float\` from a file already open, nothing else"
    echo "($(ms "$floor") ms; times 100 for 100 points)."
    echo "<!-- probe-bench:end -->"
} > "$tmp/results.md"

bench/writeDocSection.sh "$doc" probe-bench "$tmp/results.md" "## Probe"
cat "$tmp/results.md"
