#!/bin/sh
# The work each command leaves out, and memory over an export's length:
# KRMViewer's wall-clock time and peak resident size (GNU time, inside the
# Xvfb) for a GIS map loaded as it is now against the same command with the
# streamed load (-O stream); a
# flat-coloured snapshot of the last step of a long run against the same
# mesh with one step; and PNG frames of 100 against 1 000 steps of a
# 90 000-point mesh whose water rises and falls every 50 steps, and of one
# whose water rises throughout. The GIS maps (--geotiff, --outline,
# --contours) and --summary of the 1M-point model are also paired with
# mapFloor, the floor of a map: one thread, no scene, the netCDF reads of
# the mesh and every row, the maximum depth and its raster written through
# GDAL. Every figure is a ratio of two runs of this one invocation. Puts
# its tables into docs/BENCHMARKS.md between the lean-bench marks.
#
# Usage: bench/run-lean-bench.sh [BUILD_DIR] [MODELS_DIR]
#   BUILD_DIR   the build tree to use (default build, configured if new)
#   MODELS_DIR  where the models go (default BUILD_DIR/bench-models)
# RUNS=n sets the runs per figure (default 3; best time, least peak).
# BASE_BUILD=DIR also runs the GeoTIFF (of the 1M-point and of the
# 100-point model) and the summary with the viewer and plug-in of another
# build tree (built already, read only), paired with this one.
set -eu

cd "$(dirname "$0")/.."
build=${1:-build}
models=${2:-$build/bench-models}
runs=${RUNS:-3}
doc=docs/BENCHMARKS.md

. bench/buildTargets.sh
buildTargets "$build" KRMViewer osgPluginKRM makeBenchModel krmcaptionfont runInXvfb mapFloor
build=$(cd "$build" && pwd)
[ -x /usr/bin/time ] || { echo "run-lean-bench: /usr/bin/time is needed (tools/install-deps.sh)" >&2; exit 1; }

mkdir -p "$models/lean-rising" "$models/lean-tide" "$models/lean-600" "$models/lean-1" "$models/lean-tiny"
# The viewer runs in a folder of its own: the models by their full paths.
models=$(cd "$models" && pwd)
[ -f "$models/grid1000.krm" ] || "$build/bin/makeBenchModel" "$models" 1000
[ -f "$models/lean-rising/grid300.krm" ] || "$build/bin/makeBenchModel" -s 1000 "$models/lean-rising" 300
[ -f "$models/lean-tide/grid300.krm" ] || "$build/bin/makeBenchModel" -s 1000 -p 50 "$models/lean-tide" 300
[ -f "$models/lean-600/grid500.krm" ] || "$build/bin/makeBenchModel" -s 600 "$models/lean-600" 500
[ -f "$models/lean-1/grid500.krm" ] || "$build/bin/makeBenchModel" -s 1 "$models/lean-1" 500
[ -f "$models/lean-tiny/grid10.krm" ] || "$build/bin/makeBenchModel" -s 2 "$models/lean-tiny" 10

work=$(mktemp -d /tmp/krmlean.XXXXXX)
trap 'rm -rf "$work"' EXIT

base=${BASE_BUILD:-}
if [ -n "$base" ]; then
    base=$(cd "$base" && pwd)
    [ -x "$base/bin/KRMViewer" ] || { echo "run-lean-bench: no KRMViewer in $base/bin" >&2; exit 1; }
fi

# Best seconds and least peak KiB over the runs of a command, then the
# median and the worst seconds ("seconds kib median worst"):
# measuredWith TREE ... runs TREE's viewer with its plug-in in the Xvfb,
# measuredFloor ... runs mapFloor without.
measuredWith() {
    tree=$1
    shift
    i=0
    figures=""
    while [ "$i" -lt "$runs" ]; do
        rm -rf "$work/out"
        mkdir -p "$work/out"
        if [ "$tree" = floor ]; then
            (cd "$work" && /usr/bin/time -f "%e %M" -o "$work/time" "$build/bin/mapFloor" "$@" > "$work/log" 2>&1) ||
                { echo "run-lean-bench: mapFloor failed: $*" >&2; tail -5 "$work/log" >&2; exit 1; }
        else
            (cd "$work" && OSG_LIBRARY_PATH=$tree/lib \
                "$build/bin/runInXvfb" --screen 1280x1024x24 /usr/bin/time -f "%e %M" -o "$work/time" \
                "$tree/bin/KRMViewer" "$@" > "$work/log" 2>&1) ||
                { echo "run-lean-bench: the viewer failed: $*" >&2; tail -5 "$work/log" >&2; exit 1; }
        fi
        figures="$figures$(tail -n 1 "$work/time")
"
        i=$((i + 1))
    done
    printf "%s" "$figures" | sort -n | awk '{ s[NR] = $1 } NR == 1 || $2 < m { m = $2 }
        END { printf "%.3f %d %.3f %.3f", s[1], m, (NR % 2 ? s[(NR + 1) / 2] : (s[NR / 2] + s[NR / 2 + 1]) / 2), s[NR] }'
}
measured() { measuredWith "$build" "$@"; }
measuredFloor() { measuredWith floor "$@"; }

# A table row of two measurements: what, then the figures of each (best
# seconds and least peak).
pair() {
    echo "$2 $3" | awk -v what="$1" '{
        printf "| %s | %.2f | %.2f | %.2f | %.0f | %.0f | %.2f |\n", what, $1, $5, $1 / $5, $2 / 1024, $6 / 1024, $2 / $6 }'
}

# The same with the ratio of the median times and its range (best over
# worst to worst over best).
pairRange() {
    echo "$2 $3" | awk -v what="$1" '{
        printf "| %s | %.2f | %.2f | %.2f | %.2f (%.2f-%.2f) | %.0f | %.0f | %.2f |\n", what, $1, $5, $1 / $5, $3 / $7, $1 / $8, $4 / $5, $2 / 1024, $6 / 1024, $2 / $6 }'
}

big=$models/grid1000.krm
cell=1
tiff_floor=$(measuredFloor "$big" "$cell" "$work/out/m.tif")
tiff_now=$(measured --geotiff max-depth "$work/out/m.tif" --cell "$cell" --crs EPSG:32633 "$big")
# The same command on 100 points: what the process holds whatever the
# model, and the time of the viewer's start and end.
tiff_base=$(measured --geotiff max-depth "$work/out/m.tif" --cell "$cell" --crs EPSG:32633 "$models/lean-tiny/grid10.krm")
outline_now=$(measured --outline "$work/out/o.gpkg" --cell "$cell" --crs EPSG:32633 "$big")
contours_now=$(measured --contours "$work/out/c.gpkg" --contour-interval 0.5 --cell "$cell" --crs EPSG:32633 "$big")
summary_now=$(measured --probe 100,100 --probe 500,500 --probe 900,250 --summary "$work/out/s.csv" "$big")
if [ -n "$base" ]; then
    tiff_old=$(measuredWith "$base" --geotiff max-depth "$work/out/m.tif" --cell "$cell" --crs EPSG:32633 "$big")
    tiff_old_base=$(measuredWith "$base" --geotiff max-depth "$work/out/m.tif" --cell "$cell" --crs EPSG:32633 \
        "$models/lean-tiny/grid10.krm")
    summary_old=$(measuredWith "$base" --probe 100,100 --probe 500,500 --probe 900,250 --summary "$work/out/s.csv" "$big")
fi
tiff_before=$(measured -O stream --geotiff max-depth "$work/out/m.tif" --cell "$cell" --crs EPSG:32633 "$big")
shot_long=$(measured --size 1280x1024 --snapshot 600 "$work/out/s.png" "$models/lean-600/grid500.krm")
shot_one=$(measured --size 1280x1024 --snapshot 1 "$work/out/s.png" "$models/lean-1/grid500.krm")
tide_short=$(measured --size 320x240 --steps 1:100 --frames "$work/out/f" "$models/lean-tide/grid300.krm")
tide_long=$(measured --size 320x240 --steps 1:1000 --frames "$work/out/f" "$models/lean-tide/grid300.krm")
rising_short=$(measured --size 320x240 --steps 1:100 --frames "$work/out/f" "$models/lean-rising/grid300.krm")
rising_long=$(measured --size 320x240 --steps 1:1000 --frames "$work/out/f" "$models/lean-rising/grid300.krm")

# The raster's bytes (float cells) and the mesh's (x y z as the bed's
# vertices, three indices a triangle), the floor of a map's memory.
floor=$(ncdump -h "$big" | awk '
    /number_of_points = / { p = $3 } /number_of_volumes = / { v = $3 }
    END { printf "%d", p * 12 + v * 12 + p * 4 }')

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
{
    echo "<!-- lean-bench:begin (written by bench/run-lean-bench.sh; edits here are lost) -->"
    echo "Run of $(date -u +%Y-%m-%d) on $(nproc) processors ($cpu), Linux $(uname -r); Mesa's llvmpipe under Xvfb,"
    echo "best time (and, against the floor, the median) and least peak resident size of $runs runs, page cache warm. Each row pairs two commands of this run:"
    echo ""
    echo "| command | now (s) | compared (s) | time ratio | now peak (MiB) | compared peak (MiB) | peak ratio |"
    echo "|---|--:|--:|--:|--:|--:|--:|"
    pair "\`--geotiff max-depth\`, 1M points, 20 steps: as loaded now (\`nosteps nonormals\`) / streamed (\`-O stream\`)" "$tiff_now" "$tiff_before"
    pair "flat \`--snapshot\` of the last step, 250 000 points: 600 steps / 1 step (target 1.5)" "$shot_long" "$shot_one"
    pair "\`--frames\` 320x240, 90 000 points, water up and down every 50 steps: 100 steps / 1 000 steps" "$tide_short" "$tide_long"
    pair "\`--frames\` 320x240, 90 000 points, water rising throughout: 100 steps / 1 000 steps" "$rising_short" "$rising_long"
    if [ -n "$base" ]; then
        pair "\`--geotiff max-depth\`, 1M points, 20 steps: this tree / the base build" "$tiff_now" "$tiff_old"
        pair "\`--geotiff max-depth\` of the 100-point model (the start and end): this tree / the base build" "$tiff_base" "$tiff_old_base"
        pair "\`--summary\` of 3 probes, 1M points: this tree / the base build" "$summary_now" "$summary_old"
    fi
    echo ""
    echo "Against the floor of a map (\`mapFloor\`: one thread, no scene; the netCDF reads of x, y, bed, triangles and"
    echo "every stage row, the maximum depth of every point, its raster on the same grid, written through GDAL), 1M points,"
    echo "20 steps, \`--cell $cell\` (999 x 999 cells; target: time at most 1.5 times the floor):"
    echo ""
    echo "| command | viewer (s) | floor (s) | best time ratio | median (range) | viewer peak (MiB) | floor peak (MiB) | peak ratio |"
    echo "|---|--:|--:|--:|--:|--:|--:|--:|"
    pairRange "\`--geotiff max-depth\`" "$tiff_now" "$tiff_floor"
    if [ -n "$base" ]; then
        pairRange "\`--geotiff max-depth\`, the base build" "$tiff_old" "$tiff_floor"
    fi
    pairRange "\`--outline\` (the same raster, then its polygons)" "$outline_now" "$tiff_floor"
    pairRange "\`--contours\` every 0.5 m (the same raster, then its lines)" "$contours_now" "$tiff_floor"
    pairRange "\`--summary\` of 3 probes (the mesh, no row for the scene, then 3 series)" "$summary_now" "$tiff_floor"
    pairRange "\`--geotiff max-depth\` of the 100-point model: the viewer's start and end" "$tiff_base" "$tiff_floor"
    echo ""
    echo "$tiff_now $tiff_base $floor" | awk '{
        printf "The GeoTIFF'"'"'s peak is %.2f times the mesh and raster bytes (%.0f MiB: x, y, z, three indices a triangle, a float a cell; target 2);\n", $2 * 1024 / $9, $9 / 1048576
        printf "above the %.0f MiB the same command holds for a 100-point model, %.2f times.\n", $6 / 1024, ($2 - $6) * 1024 / $9 }'
    if [ -n "$base" ]; then
        echo "$tiff_old $tiff_old_base $floor" | awk '{
            printf "With the base build: %.2f times, and %.2f times above its %.0f MiB for the 100-point model.\n", $2 * 1024 / $9, ($2 - $6) * 1024 / $9, $6 / 1024 }'
    fi
    echo ""
    echo "Load while measuring (1, 5, 15 min): $(cut -d ' ' -f 1-3 /proc/loadavg)."
    echo ""
    echo "Command: \`${BASE_BUILD:+BASE_BUILD=$BASE_BUILD }bench/run-lean-bench.sh\` (\`RUNS=n\`)."
    echo "<!-- lean-bench:end -->"
} > "$work/results.md"

bench/writeDocSection.sh "$doc" lean-bench "$work/results.md" "## Work left out, and memory over an export's length"
cat "$work/results.md"
echo "Results written to $doc"
