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
# RUNS=n sets the paired runs (default 3): each figure is the median of the
# runs, each ratio the median of the runs' own ratios, with their range.
# BASE_PLUGINS=DIR also loads the .krm and the face file, in every run, with
# the plug-in found below DIR (an earlier build's lib folder), for a table of
# the face file before and after.
set -eu

cd "$(dirname "$0")/.."
build=${1:-build}
side=${2:-1000}
runs=${RUNS:-3}
base=${BASE_PLUGINS:-}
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

# Lines "NAME SECONDS", NAME the model's, prefixed with the plug-in's side.
bench() { plugins=$1; prefix=$2; shift 2
    OSG_LIBRARY_PATH=$plugins "$build/bin/benchKRM" --runs 1 "$@" | awk -v prefix="$prefix" -v mode="$mode" '
        mode == "full" && $2 == "floor" { print prefix $1, $9 }
        mode == "stream" && $2 == "stream" { print prefix $1, $6 }'; }
: > "$tmp/full.txt"
: > "$tmp/stream.txt"
i=0
while [ "$i" -lt "$runs" ]; do
    mode=full bench "$build/lib" "" --no-osgb "$krm" "$ugrid" "$faces" >> "$tmp/full.txt"
    mode=stream bench "$build/lib" "" --stream "$krm" "$ugrid" "$faces" >> "$tmp/stream.txt"
    if [ -n "$base" ]; then
        mode=full bench "$base" base --no-osgb "$krm" "$faces" >> "$tmp/full.txt"
        mode=stream bench "$base" base --stream "$krm" "$faces" >> "$tmp/stream.txt"
    fi
    i=$((i + 1))
done

# The median of a model's times, and of the runs' ratios of one model to
# another with their range ("median (low-high)"): the nth time of each is
# the same run's.
median() { awk -v name="$1:" '$1 == name { v[n++] = $2 } END {
        if (n == 0) { print "-"; exit }
        for (i = 0; i < n; ++i) for (j = i + 1; j < n; ++j) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
        printf "%.3f", n % 2 ? v[(n - 1) / 2] : (v[n / 2 - 1] + v[n / 2]) / 2 }' "$2"; }
ratio() { awk -v a="$1:" -v b="$2:" '$1 == a { x[na++] = $2 } $1 == b { y[nb++] = $2 } END {
        n = na < nb ? na : nb
        for (i = 0; i < n; ++i) r[i] = y[i] > 0 ? x[i] / y[i] : 0
        if (n == 0) { print "-"; exit }
        for (i = 0; i < n; ++i) for (j = i + 1; j < n; ++j) if (r[j] < r[i]) { t = r[i]; r[i] = r[j]; r[j] = t }
        printf "%.2f (%.2f-%.2f)", n % 2 ? r[(n - 1) / 2] : (r[n / 2 - 1] + r[n / 2]) / 2, r[0], r[n - 1] }' "$3"; }
k=grid$side; u=ugrid$side; f=ugridfaces$side
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
load=$(awk '{ print $1 }' /proc/loadavg)
{
    echo "<!-- mesh-bench:begin (written by bench/run-mesh-bench.sh; edits here are lost) -->"
    echo "Run of $(date -u +%Y-%m-%d) on $(nproc) processors ($cpu), a load of $load at its end, $runs paired"
    echo "runs: the .krm file of $side x $side points and 20 steps, and the same run as a UGRID file of triangles"
    echo "(the node level, \`bench/krmToUgrid\`), and beside it the same mesh with its level on the faces"
    echo "(\`krmToUgrid --faces\`: each face the mean of its corners, dry where a corner is). Command:"
    echo "\`RUNS=$runs${base:+ BASE_PLUGINS=$base} bench/run-mesh-bench.sh\`. Times are the medians of the runs, ratios the"
    echo "medians of each run's own ratio, with their range. The target: each UGRID file at most 1.2 times the"
    echo ".krm file's time."
    echo ""
    echo "| load | .krm (s) | UGRID, nodes (s) | ratio | UGRID, faces (s) | ratio |"
    echo "|---|--:|--:|--:|--:|--:|"
    echo "| full scene | $(median $k "$tmp/full.txt") | $(median $u "$tmp/full.txt") | $(ratio $u $k "$tmp/full.txt") | $(median $f "$tmp/full.txt") | $(ratio $f $k "$tmp/full.txt") |"
    echo "| streamed, open | $(median $k "$tmp/stream.txt") | $(median $u "$tmp/stream.txt") | $(ratio $u $k "$tmp/stream.txt") | $(median $f "$tmp/stream.txt") | $(ratio $f $k "$tmp/stream.txt") |"
    if [ -n "$base" ]; then
        echo ""
        echo "The face file with the earlier build's plug-in (\`BASE_PLUGINS\`) and with this one, in the same runs:"
        echo ""
        echo "| load | .krm, earlier (s) | faces, earlier (s) | ratio | .krm, this (s) | faces, this (s) | ratio |"
        echo "|---|--:|--:|--:|--:|--:|--:|"
        for m in full stream; do
            [ $m = full ] && label="full scene" || label="streamed, open"
            echo "| $label | $(median base$k "$tmp/$m.txt") | $(median base$f "$tmp/$m.txt") | $(ratio base$f base$k "$tmp/$m.txt") | $(median $k "$tmp/$m.txt") | $(median $f "$tmp/$m.txt") | $(ratio $f $k "$tmp/$m.txt") |"
        done
    fi
    echo "<!-- mesh-bench:end -->"
} > "$tmp/results.md"
bench/writeDocSection.sh "$doc" mesh-bench "$tmp/results.md" "## Mesh files of other models"
cat "$tmp/results.md"
