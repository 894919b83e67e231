#!/bin/sh
# The drape's benchmark: a picture of the demo valley with a 20 000 by
# 20 000 RGB drape against the same picture without one (the whole command:
# load, drape, one frame, the file written), and the window's frame rate
# with and without it, on the software renderer. Two drapes: a plain tiled
# GeoTIFF without overviews (every cell read once, shrunk as it is read)
# and a JPEG-compressed one with its overviews, as aerial pictures come.
# The inputs are written once into BUILD_DIR/bench-models/drape and kept;
# the table goes into docs/BENCHMARKS.md.
#
# Usage: bench/run-drape-bench.sh [BUILD_DIR]
# RUNS=n sets the timed runs per picture (default 5); SECONDS_FPS=n the
# frame-rate window (default 5).
set -eu

cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-5}
window=${SECONDS_FPS:-5}
doc=docs/BENCHMARKS.md

. bench/buildTargets.sh
buildTargets "$build" KRMViewer osgPluginKRM makeDemoModel runInXvfb krmSwapCounter
build=$(cd "$build" && pwd)
dir=$build/bench-models/drape
mkdir -p "$dir"
model=$dir/demo.krm
[ -f "$model" ] || "$build/bin/makeDemoModel" --steps 100 "$model" > /dev/null
# The valley is 2400 by 1600 m; it names no system, so the drape and the
# model are both taken as UTM zone 33 north.
crs=EPSG:32633
plain=$dir/drape-plain.tif
pyramid=$dir/drape-pyramid.tif
if [ ! -f "$plain" ]; then
    # A picture of 400 by 400 noise cells blown up: no two tiles alike.
    awk 'BEGIN { srand(3); printf "P6\n400 400\n255\n";
                 for (i = 0; i < 400 * 400; ++i) printf "%c%c%c", 60 + int(rand() * 120), 80 + int(rand() * 120), 40 + int(rand() * 80) }' \
        > "$dir/seed.ppm"
    LC_ALL=C gdal_translate -q -a_srs "$crs" -a_ullr -100 1700 2500 -100 -outsize 20000 20000 -r bilinear \
        -co TILED=YES "$dir/seed.ppm" "$plain"
fi
if [ ! -f "$pyramid" ]; then
    gdal_translate -q -co TILED=YES -co COMPRESS=JPEG -co PHOTOMETRIC=YCBCR "$plain" "$pyramid"
    gdaladdo -q -r average --config COMPRESS_OVERVIEW JPEG --config PHOTOMETRIC_OVERVIEW YCBCR "$pyramid" 2 4 8 16 32 64
fi

tmp=$(mktemp -d /tmp/krmdrape.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
best() { sort -g | head -1; }
export OSG_LIBRARY_PATH="$build/lib"

# The pictures, in one Xvfb, the three commands taking turns (--crs is
# refused without a drape: the picture without one goes without it).
"$build/bin/runInXvfb" --screen 1280x1024x24 sh -c "
    for run in \$(seq $runs); do
        for kind in none plain pyramid; do
            case \$kind in
                none) set -- ;;
                plain) set -- --crs $crs --drape $plain ;;
                pyramid) set -- --crs $crs --drape $pyramid ;;
            esac
            start=\$(date +%s.%N)
            '$build/bin/KRMViewer' --snapshot 50 '$tmp/shot.png' --size 1280x1024 \"\$@\" '$model' \
                > '$tmp/'\$kind.log 2>&1 || { cat '$tmp/'\$kind.log >&2; exit 1; }
            end=\$(date +%s.%N)
            awk -v a=\"\$start\" -v b=\"\$end\" 'BEGIN { print b - a }' >> '$tmp/'\$kind.txt
        done
    done"
none=$(best < "$tmp/none.txt")
plainTime=$(best < "$tmp/plain.txt")
pyramidTime=$(best < "$tmp/pyramid.txt")
texels=$(sed -n 's/.*draped at \([0-9]* x [0-9]*\) texels.*/\1/p' "$tmp/plain.log")
limit=$(sed -n 's/.*the GL texture limit is \([0-9]*\).*/\1/p' "$tmp/plain.log")

# The window's frame rate, animating, without and with the drape.
fps() {
    bench/viewerFrameRate.sh "$build/bin/KRMViewer" "$model" "$build/lib/krmSwapCounter.so" "$build/lib" "$window" "$@" |
        awk '$1 == "frames_per_second" { print $2 }'
}
# The three take turns, the best of each kept: the machine's other work
# only ever slows a run down.
highest() { sort -g | tail -1; }
: > "$tmp/fps-none.txt"; : > "$tmp/fps-plain.txt"; : > "$tmp/fps-pyramid.txt"
for run in $(seq "$runs"); do
    fps >> "$tmp/fps-none.txt"
    fps --crs "$crs" --drape "$plain" >> "$tmp/fps-plain.txt"
    fps --crs "$crs" --drape "$pyramid" >> "$tmp/fps-pyramid.txt"
done
fpsNone=$(highest < "$tmp/fps-none.txt")
fpsPlain=$(highest < "$tmp/fps-plain.txt")
fpsPyramid=$(highest < "$tmp/fps-pyramid.txt")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "" && b != "" && b > 0) printf "%.2f", a / b; else printf "-" }'; }
more() { awk -v a="$1" -v b="$2" 'BEGIN { printf "+%.2f s", a - b }'; }
s3() { awk -v s="$1" 'BEGIN { if (s != "") printf "%.3f", s; else printf "-" }'; }
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
{
    echo "<!-- drape-bench:begin (written by bench/run-drape-bench.sh; edits here are lost) -->"
    echo "Run of $(date -u +%Y-%m-%d) on $(nproc) processors ($cpu), 1-minute load average $(cut -d' ' -f1 /proc/loadavg) (other work on the machine), llvmpipe under Xvfb, best of $runs pictures and of $runs frame-rate windows of ${window} s each, files in the page cache; \`bench/run-drape-bench.sh\`. The drape is read at $texels texels (twice the 1280-pixel side; the GL texture limit is $limit)."
    echo ""
    echo "| what | with the drape | without | ratio | more | target |"
    echo "|---|--:|--:|--:|--:|--:|"
    echo "| \`--snapshot\` of the demo valley, 1280x1024, whole command (s), plain 20 000 x 20 000 GeoTIFF, no overviews | $(s3 "$plainTime") | $(s3 "$none") | $(ratio "$plainTime" "$none") | $(more "$plainTime" "$none") | +1 s |"
    echo "| the same, JPEG GeoTIFF with its overviews | $(s3 "$pyramidTime") | $(s3 "$none") | $(ratio "$pyramidTime" "$none") | $(more "$pyramidTime" "$none") | +1 s |"
    echo "| window frame rate, animating (frames/s), plain GeoTIFF | $fpsPlain | $fpsNone | $(ratio "$fpsPlain" "$fpsNone") | | 0.90 |"
    echo "| the same, JPEG GeoTIFF with its overviews | $fpsPyramid | $fpsNone | $(ratio "$fpsPyramid" "$fpsNone") | | 0.90 |"
    echo "<!-- drape-bench:end -->"
} > "$tmp/results.md"

bench/writeDocSection.sh "$doc" drape-bench "$tmp/results.md" "## Drape"
cat "$tmp/results.md"
