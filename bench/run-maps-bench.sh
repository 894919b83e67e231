#!/bin/sh
# The benchmark of the whole-run maps: the full load of the 1M-point,
# 20-step model with the maps against the same load without them (nopass),
# the two taking turns, on the default threads and on one, with the load's
# share of the one-thread floors (netCDF and writing the scene's bytes) and
# its peak against the scene's bytes; the streamed scene's pass over the
# 650 000-point, 1150-step model against the bare read of its stage; and the
# 1 m GeoTIFF of the 1M-point mesh. The models are written once into
# BUILD_DIR/bench-models and kept; the tables go into docs/BENCHMARKS.md.
#
# Usage: bench/run-maps-bench.sh [BUILD_DIR]
#   BASE_PLUGINS  optionally, the lib folder of an earlier build, whose full
#                 load and streamed pass are timed beside them, taking turns
# RUNS=n sets the timed runs per figure (default 5).
set -eu

cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-5}
doc=docs/BENCHMARKS.md

. bench/buildTargets.sh
buildTargets "$build" makeBenchModel benchKRM osgPluginKRM KRMViewer
build=$(cd "$build" && pwd)
full=$(benchModel "$build" 20 1000)
long=$(benchModel "$build" 1150 806)

tmp=$(mktemp -d /tmp/krmmaps.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
bench() { plugins=$1; shift; OSG_LIBRARY_PATH=$plugins "$build/bin/benchKRM" "$@"; }
best() { sort -g | head -1; }

# The full load with and without the maps, taking turns, each best of its
# runs, on the default threads and on one; an earlier build's beside them.
: > "$tmp/base.txt"; : > "$tmp/maps.txt"; : > "$tmp/none.txt"; : > "$tmp/maps1.txt"; : > "$tmp/none1.txt"
loadLine() { grep ": floor"; }
for round in 1 2; do
    if [ -n "${BASE_PLUGINS:-}" ]; then
        bench "$BASE_PLUGINS" --no-osgb --runs "$runs" "$full" | loadLine >> "$tmp/base.txt"
    fi
    bench "$build/lib" --no-osgb --runs "$runs" "$full" | loadLine >> "$tmp/maps.txt"
    bench "$build/lib" --no-osgb --runs "$runs" --options nopass "$full" | loadLine >> "$tmp/none.txt"
    bench "$build/lib" --no-osgb --runs "$runs" --options threads=1 "$full" | loadLine >> "$tmp/maps1.txt"
    bench "$build/lib" --no-osgb --runs "$runs" --options "threads=1 nopass" "$full" | loadLine >> "$tmp/none1.txt"
done
# Fields of the best line: netCDF floor, memory floor, load, scene MiB, peak growth MiB.
bestLine() { sort -g -k9 "$1" | head -1; }
loadOf() { [ -s "$1" ] && bestLine "$1" | awk '{ print $9 }' || echo ""; }
load=$(loadOf "$tmp/maps.txt")
none=$(loadOf "$tmp/none.txt")
load1=$(loadOf "$tmp/maps1.txt")
none1=$(loadOf "$tmp/none1.txt")
base=$(loadOf "$tmp/base.txt")
floors=$(bestLine "$tmp/maps1.txt" | awk '{ print $3 + $6 }')
scene=$(bestLine "$tmp/maps.txt" | awk '{ print $12 }')
growth=$(sort -g -k17 "$tmp/maps.txt" | head -1 | awk '{ print $17 }')
growthNone=$(sort -g -k17 "$tmp/none.txt" | head -1 | awk '{ print $17 }')

# The streamed pass, playing and paused, taking turns with an earlier
# build's when there is one; each figure the best of its rounds.
: > "$tmp/pass.txt"; : > "$tmp/paused.txt"; : > "$tmp/basepass.txt"; : > "$tmp/basepaused.txt"
for round in 1 2; do
    if [ -n "${BASE_PLUGINS:-}" ]; then
        bench "$BASE_PLUGINS" --maps --runs "$runs" "$long" >> "$tmp/basepass.txt"
    fi
    bench "$build/lib" --maps --runs "$runs" "$long" >> "$tmp/pass.txt"
    if [ -n "${BASE_PLUGINS:-}" ]; then
        KRM_BENCH_PAUSED=1 bench "$BASE_PLUGINS" --maps --runs "$runs" "$long" >> "$tmp/basepaused.txt"
    fi
    KRM_BENCH_PAUSED=1 bench "$build/lib" --maps --runs "$runs" "$long" >> "$tmp/paused.txt"
done
# A field's least value over the lines of a file (the best round), or its
# greatest (countmost).
field() { awk -v name="$2" '{ for (i = 1; i < NF; ++i) if ($i == name && (best == "" || $(i + 1) + 0 < best + 0)) best = $(i + 1) } END { print best }' "$1"; }
countmost() { awk -v name="$2" '{ for (i = 1; i < NF; ++i) if ($i == name && (most == "" || $(i + 1) + 0 > most + 0)) most = $(i + 1) } END { print most }' "$1"; }
mibfield() { countmost "$@"; }

# The GeoTIFF: the whole command against the load alone, best of the runs.
: > "$tmp/tif.txt"
for run in $(seq "$runs"); do
    start=$(date +%s.%N)
    OSG_LIBRARY_PATH=$build/lib "$build/bin/KRMViewer" --geotiff max-depth "$tmp/depth.tif" --cell 1 "$full" > /dev/null
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }' >> "$tmp/tif.txt"
done
tif=$(best < "$tmp/tif.txt")
cells=$(gdalinfo "$tmp/depth.tif" 2>/dev/null | awk '/^Size is/ { gsub(",", ""); print $3 " x " $4 }')

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "" && b != "" && b > 0) printf "%.2f", a / b; else printf "-" }'; }
s3() { awk -v s="$1" 'BEGIN { if (s != "") printf "%.3f", s; else printf "-" }'; }
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
# The bare read: the best of every child of the pass's runs.
stage=$(cat "$tmp/pass.txt" "$tmp/paused.txt" "$tmp/basepass.txt" "$tmp/basepaused.txt" > "$tmp/all.txt"; field "$tmp/all.txt" stage_read)
{
    echo "<!-- maps-bench:begin (written by bench/run-maps-bench.sh; edits here are lost) -->"
    echo "Run of $(date -u +%Y-%m-%d) on $(nproc) processors ($cpu; the default threads: one per core, at most 8; the streamed pass: up to 4, the cores the scene leaves), 1-minute load average $(cut -d' ' -f1 /proc/loadavg) (other work on the machine), best of $runs runs each, files in the page cache:"
    echo ""
    echo "| what | time (s) | compared with | its time (s) | ratio | target |"
    echo "|---|--:|---|--:|--:|--:|"
    echo "| full load of grid1000, 20 steps, with the maps (default threads) | $(s3 "$load") | the same load without them (\`nopass\`) | $(s3 "$none") | $(ratio "$load" "$none") | 1.05 |"
    echo "| the same on one thread (threads=1) | $(s3 "$load1") | the same load without them | $(s3 "$none1") | $(ratio "$load1" "$none1") | 1.05 |"
    echo "| full load with the maps (default threads) | $(s3 "$load") | one-thread floor: netCDF floor + memory floor | $(s3 "$floors") | $(ratio "$load" "$floors") | 0.7 |"
    if [ -n "$base" ]; then
        echo "| full load with the maps (default threads) | $(s3 "$load") | an earlier build (\`BASE_PLUGINS\`) | $(s3 "$base") | $(ratio "$load" "$base") | - |"
    fi
    echo "| streamed pass over grid806, 1150 steps, range and maps, paused | $(s3 "$(field "$tmp/paused.txt" maps_done)") | bare read of stage | $(s3 "$stage") | $(ratio "$(field "$tmp/paused.txt" maps_done)" "$stage") | 1.5 |"
    echo "| the same, the sequence playing | $(s3 "$(field "$tmp/pass.txt" maps_done)") | bare read of stage | $(s3 "$stage") | $(ratio "$(field "$tmp/pass.txt" maps_done)" "$stage") | 1.5 |"
    if [ -s "$tmp/basepass.txt" ]; then
        echo "| the pass paused, an earlier build (\`BASE_PLUGINS\`) | $(s3 "$(field "$tmp/basepaused.txt" maps_done)") | bare read of stage | $(s3 "$stage") | $(ratio "$(field "$tmp/basepaused.txt" maps_done)" "$stage") | - |"
        echo "| the pass playing, an earlier build | $(s3 "$(field "$tmp/basepass.txt" maps_done)") | bare read of stage | $(s3 "$stage") | $(ratio "$(field "$tmp/basepass.txt" maps_done)" "$stage") | - |"
        echo "| the pass playing | $(s3 "$(field "$tmp/pass.txt" maps_done)") | the same, the earlier build | $(s3 "$(field "$tmp/basepass.txt" maps_done)") | $(ratio "$(field "$tmp/pass.txt" maps_done)" "$(field "$tmp/basepass.txt" maps_done)") | - |"
    fi
    echo "| \`KRMViewer --geotiff max-depth --cell 1\` on grid1000 ($cells cells), whole command | $(s3 "$tif") | the full load | $(s3 "$load") | $(awk -v a="$tif" -v b="$load" 'BEGIN { printf "+%.2f s", a - b }') | +2 s |"
    echo ""
    echo "Peak growth of the full load with the maps: $growth MiB for the scene's $scene MiB of arrays, $(ratio "$growth" "$scene") times (target 1.25);"
    echo "without them $growthNone MiB, $(ratio "$growthNone" "$scene") times."
    echo ""
    echo "Steps shown while the sequence played during the pass, of them built while due (not ready ahead), and the rows read for"
    echo "them that the pass took rather than reading them itself, at most over the runs: $(countmost "$tmp/pass.txt" shown), $(countmost "$tmp/pass.txt" built_late)"
    echo "and $(countmost "$tmp/pass.txt" rows_taken)$( [ -s "$tmp/basepass.txt" ] && echo "; the earlier build $(countmost "$tmp/basepass.txt" shown) and $(countmost "$tmp/basepass.txt" built_late) (it takes no row)")."
    echo ""
    echo "Resident memory of the streamed scene of grid806: $(mibfield "$tmp/pass.txt" resident_open) MiB open,"
    echo "$(mibfield "$tmp/pass.txt" resident_mapped) MiB once the maps are there, peak $(mibfield "$tmp/pass.txt" peak) MiB."
    echo "<!-- maps-bench:end -->"
} > "$tmp/results.md"

bench/writeDocSection.sh "$doc" maps-bench "$tmp/results.md" "## Whole-run maps"
cat "$tmp/results.md"
