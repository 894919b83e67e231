#!/bin/sh
# The benchmark of sections: the crossings of a 10 km line over a mesh of a
# million points, the section of about 100 crossings of a 650 000-point,
# 1150-step model (3 GB) from the page cache, what its panel adds to a
# streamed step, and KRMViewer's --section-csv of it, start to end. The model
# is written once into BUILD_DIR/bench-models and kept; the table goes into
# docs/BENCHMARKS.md.
#
# Usage: bench/run-section-bench.sh [BUILD_DIR]
# RUNS=n sets the timed runs per figure (default 5).
set -eu

cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-5}
doc=docs/BENCHMARKS.md

. bench/buildTargets.sh
buildTargets "$build" makeBenchModel benchSection KRMViewer osgPluginKRM
build=$(cd "$build" && pwd)
model=$(benchModel "$build" 1150 806)

tmp=$(mktemp -d /tmp/krmsection.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
OSG_LIBRARY_PATH=$build/lib "$build/bin/benchSection" --runs "$runs" "$model" > "$tmp/out.txt"
value() { awk -v name="$1" '$1 == name { print $2 }' "$tmp/out.txt"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f", 1000 * s }'; }
us() { awk -v s="$1" 'BEGIN { printf "%.0f", 1000000 * s }'; }

# The table command, as a user runs it, the best of the runs.
line=100.3,200.6:150.3,225.6
csvBest=
i=0
while [ "$i" -lt "$runs" ]; do
    start=$(date +%s.%N)
    OSG_LIBRARY_PATH=$build/lib "$build/bin/KRMViewer" --section "$line" --section-csv "$tmp/section.csv" "$model" \
        > /dev/null
    end=$(date +%s.%N)
    csvBest=$(awk -v a="$start" -v b="$end" -v best="${csvBest:-1e30}" 'BEGIN { t = b - a; print (t < best ? t : best) }')
    i=$((i + 1))
done
rows=$(($(wc -l < "$tmp/section.csv") - 1))

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
cut=$(value cut_seconds); step=$(value step_mean_seconds); panel=$(value panel_mean_seconds)
{
    echo "<!-- section-bench:begin (written by bench/run-section-bench.sh; edits here are lost) -->"
    echo "Run of $(date -u +%Y-%m-%d) on $(value processors) processors ($cpu), best of $runs runs"
    echo "(\`bench/run-section-bench.sh\`):"
    echo ""
    echo "| what | time | target | ratio to target |"
    echo "|---|--:|--:|--:|"
    echo "| crossings of a 10 km line over $(value cut_points) points ($(value cut_triangles) triangles, 10 m apart): $(value cut_crossings) crossings | $(ms "$cut") ms | 200 ms | $(ratio "$cut" 0.2) |"
    echo "| the index those crossings are found through (once per scene, with the probe's) | $(ms "$(value cut_index_seconds)") ms | - | - |"
    echo "| a section of $(value section_points) points of grid806, every step's values (1150 steps) | $(ms "$(value section_all_steps_seconds)") ms | - | - |"
    echo "| the same as the first call of the scene (opens the file, reads and indexes the mesh) | $(ms "$(value section_first_seconds)") ms | - | - |"
    echo "| the panel's update at a new step, against the streamed step's own update ($(us "$step") µs, mean of $(value steps_shown) steps) | $(us "$panel") µs | 10 % | $(ratio "$panel" "$(awk -v s="$step" 'BEGIN { print 0.1 * s }')") |"
    echo "| \`KRMViewer --section $line --section-csv\` of grid806: $rows rows, start to end | $(ms "$csvBest") ms | 3000 ms | $(ratio "$csvBest" 3) |"
    echo "<!-- section-bench:end -->"
} > "$tmp/results.md"

bench/writeDocSection.sh "$doc" section-bench "$tmp/results.md" "## Sections"
cat "$tmp/results.md"
