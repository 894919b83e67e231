#!/bin/sh
# The load benchmark, start to end: builds what it needs, writes the models
# (once; remove the models directory to write them again), measures them,
# and puts the tables and the plot into docs/BENCHMARKS.md and
# docs/benchmark-load.png.
#
# Usage: bench/run-bench.sh [BUILD_DIR] [MODELS_DIR]
#   BUILD_DIR   the build tree to use (default build, configured if new)
#   MODELS_DIR  where the models go (default BUILD_DIR/bench-models)
# RUNS=n sets the timed runs per figure (default 3).
set -eu

cd "$(dirname "$0")/.."
source_dir=$(pwd)
build=${1:-build}
models=${2:-$build/bench-models}
runs=${RUNS:-3}
doc=docs/BENCHMARKS.md
plot=docs/benchmark-load.png
sides="500 1000 2000"

. bench/buildTargets.sh
buildTargets "$build" makeBenchModel benchKRM krmSwapCounter osgPluginKRM KRMViewer runInXvfb
build=$(cd "$build" && pwd)

mkdir -p "$models"
for side in $sides; do
    [ -f "$models/grid$side.krm" ] || "$build/bin/makeBenchModel" "$models" "$side"
done

work=$(mktemp -d /tmp/krmbench.XXXXXX)
trap 'rm -rf "$work"' EXIT

files=""
for side in $sides; do files="$files $models/grid$side.krm"; done
# shellcheck disable=SC2086
OSG_LIBRARY_PATH=$build/lib "$build/bin/benchKRM" --runs "$runs" \
    --markdown "$work/tables.md" --data "$work/plot.dat" $files

# The animation in the viewer, on the 1M-point model.
viewer=$build/bin/KRMViewer
viewer_name=KRMViewer
if [ ! -x "$viewer" ]; then
    viewer=$(command -v osgviewer)
    viewer_name=osgviewer
fi
bench/viewerFrameRate.sh "$viewer" "$models/grid1000.krm" "$build/lib/krmSwapCounter.so" "$build/lib" 10 \
    > "$work/viewer.txt" || echo "viewer measurement failed" > "$work/viewer.txt"

value() { awk -v name="$1" '$1 == name { print $2 }' "$work/viewer.txt"; }
mib() { awk -v b="$1" 'BEGIN { if (b != "") printf "%.0f", b / 1048576; else printf "-" }'; }
scene_bytes=$(awk '$NF == "grid1000" { print $6 * 1048576 }' "$work/plot.dat")

gnuplot <<EOF
set terminal pngcairo size 1200,480 font "Sans,10"
set output "$source_dir/$plot"
set multiplot layout 1,2 title "Loading the benchmark models (20 steps each)"
set key top left
set grid
set xlabel "points × steps (millions)"
set xrange [0:*]
set yrange [0:*]
set ylabel "seconds (best of $runs)"
set title "Load time"
plot "$work/plot.dat" using (\$1/1e6):3 with linespoints lw 2 title "load through the registry", \
     "" using (\$1/1e6):2 with linespoints lw 2 title "netCDF floor", \
     "" using (\$1/1e6):8 with linespoints lw 2 title "memory floor", \
     "" using (\$1/1e6):4 with linespoints lw 2 title ".osgb load"
set ylabel "MiB"
set title "Memory"
plot "$work/plot.dat" using (\$1/1e6):5 with linespoints lw 2 title "load peak growth", \
     "" using (\$1/1e6):6 with linespoints lw 2 title "scene arrays", \
     "" using (\$1/1e6):7 with linespoints lw 2 title ".osgb load peak growth"
unset multiplot
EOF

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
memory=$(awk '/^MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)
{
    echo "<!-- bench:begin (written by bench/run-bench.sh; edits here are lost) -->"
    echo "Run of $(date -u +%Y-%m-%d) on $(nproc) processors ($cpu), $memory, Linux $(uname -r);"
    echo "build $(awk -F= '/^CMAKE_BUILD_TYPE:/ { print $2 }' "$build/CMakeCache.txt"), $(c++ --version | head -n 1),"
    echo "OpenSceneGraph $(osgversion 2>/dev/null | awk '{ print $NF }'), netCDF $(nc-config --version | awk '{ print $2 }')."
    echo ""
    cat "$work/tables.md"
    echo ""
    echo "Animation in $viewer_name under Xvfb (software OpenGL), 1280 x 1024, on grid1000:"
    echo ""
    echo "| frames per second | resident once every step was drawn (MiB) | peak resident (MiB) | scene arrays (MiB) | start to first frame (s) |"
    echo "|--:|--:|--:|--:|--:|"
    echo "| $(value frames_per_second) | $(mib "$(value rss_bytes)") | $(mib "$(value hwm_bytes)") | $(mib "$scene_bytes") | $(value load_seconds) |"
    echo ""
    echo "![Load time and memory against points × steps](benchmark-load.png)"
    echo "<!-- bench:end -->"
} > "$work/results.md"

bench/writeDocSection.sh "$doc" bench "$work/results.md"
echo "Results written to $doc and $plot"
