#!/bin/sh
# The mesh benchmark: a UGRID file against the .krm file of the same mesh and
# steps (1M points, 20 steps; bench/krmToUgrid writes the one from the
# other), and beside it the same mesh with its levels on the faces, loaded
# whole and streamed, the three paired in every run (one load of each, in
# turn), and the ratios to the .krm file with the processors they ran on.
# Puts its table into docs/BENCHMARKS.md.
#
# Usage: bench/run-mesh-bench.sh [BUILD_DIR] [SIDE]
#   BUILD_DIR   the build tree to use (default build, configured if new)
#   SIDE        the grid's points a side (default 1000)
# RUNS=n sets the paired runs (default 3); the best of each counts.
set -eu

cd "$(dirname "$0")/.."
build=${1:-build}
side=${2:-1000}
runs=${RUNS:-3}
doc=docs/BENCHMARKS.md

. bench/buildTargets.sh
buildTargets "$build" makeBenchModel krmToUgrid benchKRM osgPluginKRM
build=$(cd "$build" && pwd)
krm=$(benchModel "$build" 20 "$side")
ugrid=$(dirname "$krm")/ugrid$side.nc
[ -f "$ugrid" ] || "$build/bin/krmToUgrid" "$krm" "$ugrid"
faces=$(dirname "$krm")/ugridfaces$side.nc
# Written again when the writer is newer: its dry faces have changed before.
[ "$faces" -nt "$build/bin/krmToUgrid" ] || "$build/bin/krmToUgrid" --faces "$krm" "$faces"
tmp=$(mktemp -d /tmp/krmbench.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

bench() { OSG_LIBRARY_PATH=$build/lib "$build/bin/benchKRM" --runs 1 "$@"; }
: > "$tmp/full.txt"
: > "$tmp/stream.txt"
i=0
while [ "$i" -lt "$runs" ]; do
    bench --no-osgb "$krm" "$ugrid" "$faces" | grep ": floor" | awk '{ print $1, $9 }' >> "$tmp/full.txt"
    bench --stream "$krm" "$ugrid" "$faces" | grep ": stream" | awk '{ print $1, $6 }' >> "$tmp/stream.txt"
    i=$((i + 1))
done

best() { awk -v name="$1:" '$1 == name && (b == "" || $2 < b) { b = $2 } END { print b }' "$2"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "" && b != "" && b > 0) printf "%.2f", a / b; else printf "-" }'; }
krmFull=$(best "grid$side" "$tmp/full.txt"); ugridFull=$(best "ugrid$side" "$tmp/full.txt")
krmOpen=$(best "grid$side" "$tmp/stream.txt"); ugridOpen=$(best "ugrid$side" "$tmp/stream.txt")
facesFull=$(best "ugridfaces$side" "$tmp/full.txt"); facesOpen=$(best "ugridfaces$side" "$tmp/stream.txt")
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
{
    echo "<!-- mesh-bench:begin (written by bench/run-mesh-bench.sh; edits here are lost) -->"
    echo "Run of $(date -u +%Y-%m-%d) on $(nproc) processors ($cpu), best of $runs paired runs: the .krm"
    echo "file of $side x $side points and 20 steps, and the same run as a UGRID file of triangles (the"
    echo "node level, \`bench/krmToUgrid\`), and beside it the same mesh with its level on the faces"
    echo "(\`krmToUgrid --faces\`: each face the mean of its corners). Command: \`RUNS=$runs bench/run-mesh-bench.sh\`."
    echo "The target: the node file at most 1.2 times the .krm file's time."
    echo ""
    echo "| load | .krm (s) | UGRID, nodes (s) | ratio | UGRID, faces (s) | ratio |"
    echo "|---|--:|--:|--:|--:|--:|"
    echo "| full scene | $krmFull | $ugridFull | $(ratio "$ugridFull" "$krmFull") | $facesFull | $(ratio "$facesFull" "$krmFull") |"
    echo "| streamed, open | $krmOpen | $ugridOpen | $(ratio "$ugridOpen" "$krmOpen") | $facesOpen | $(ratio "$facesOpen" "$krmOpen") |"
    echo "<!-- mesh-bench:end -->"
} > "$tmp/results.md"
bench/writeDocSection.sh "$doc" mesh-bench "$tmp/results.md" "## Mesh files of other models"
cat "$tmp/results.md"
