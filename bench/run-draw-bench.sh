#!/bin/sh
# KRMViewer paused on one step against the minimal program that draws the
# same bed and water as one plain geometry each (benchBareDraw: the file's
# triangle order, a normal per vertex, fixed-function lighting), at 1M and
# 4M points, from the same viewpoint in the same Xvfb screen (1280 x 1024,
# software OpenGL). Each frame rate comes from viewerFrameRate.sh; the two
# programs take turns, RUNS times, and every ratio is of one pair. With
# BASE_BUILD=DIR, the KRMViewer of another build tree (an older commit)
# takes its turn in each pair too. The table goes into docs/BENCHMARKS.md.
#
# Usage: bench/run-draw-bench.sh [BUILD_DIR]
# RUNS=n pairs per model (default 3), SECONDS_COUNTED=n counted seconds per
# run (default 20: 4M points draw at about a frame a second), STEP=n the step
# shown, from 1 (default 10), SIDES="1000 2000".
set -eu

cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-3}
window=${SECONDS_COUNTED:-20}
step=${STEP:-10}
sides=${SIDES:-1000 2000}
base=${BASE_BUILD:-}
doc=docs/BENCHMARKS.md

. bench/buildTargets.sh
buildTargets "$build" makeBenchModel KRMViewer benchBareDraw krmSwapCounter osgPluginKRM runInXvfb
build=$(cd "$build" && pwd)
[ -n "$base" ] && base=$(cd "$base" && pwd)

tmp=$(mktemp -d /tmp/krmdraw.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
value() { awk -v name="$2" '$1 == name { print $2 }' "$1"; }

# One program's frame rate: NAME VIEWER_BUILD PROGRAM MODEL VIEW.
measure() {
    MIN_FRAMES=5 bench/viewerFrameRate.sh "$3" "$4" "$build/lib/krmSwapCounter.so" "$2/lib" "$window" \
        --view "$5" --step "$step" > "$tmp/$1.txt"
}

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
{
    echo "<!-- draw-bench:begin (written by bench/run-draw-bench.sh; edits here are lost) -->"
    echo "Run of $(date -u +%Y-%m-%d) on $(nproc) processors ($cpu), \`${base:+BASE_BUILD=OTHER_BUILD }RUNS=$runs bench/run-draw-bench.sh\`:"
    echo "step $step of the 20-step models shown paused (\`KRMViewer --step $step --view FILE\`), $window counted seconds"
    echo "per run, the programs taking turns. A ratio is the viewer's frame rate over the minimal program's in"
    echo "the same pair; the table gives the median pair and the lowest and highest ratios."
    [ -n "$base" ] && echo "The first frame is the time from the start of the program to its first frame swapped (load included)."
    echo
    if [ -n "$base" ]; then
        echo "| points | viewer fps | minimal fps | viewer / minimal (median, low-high) | before fps | before / minimal | viewer / before | first frame, viewer / before (median, low-high) |"
        echo "|---|---|---|---|---|---|---|---|"
    else
        echo "| points | viewer fps | minimal fps | viewer / minimal (median, low-high) |"
        echo "|---|---|---|---|"
    fi
} > "$tmp/table.md"

for side in $sides; do
    model=$(benchModel "$build" 20 "$side")
    cat "$model" > /dev/null
    # Obliquely from the south, the whole model in view.
    view=$tmp/view$side.txt
    awk -v l="$side" 'BEGIN { printf "eye %g %g %g\ncentre %g %g 0\nup 0 0 1\nperspective 30\n", 0.5 * l, -0.9 * l, 0.9 * l, 0.5 * l, 0.5 * l }' > "$view"
    : > "$tmp/pairs$side.txt"
    for run in $(seq "$runs"); do
        measure viewer "$build" "$build/bin/KRMViewer" "$model" "$view"
        measure bare "$build" "$build/bin/benchBareDraw" "$model" "$view"
        v=$(value "$tmp/viewer.txt" frames_per_second)
        b=$(value "$tmp/bare.txt" frames_per_second)
        vl=$(value "$tmp/viewer.txt" load_seconds)
        o=0
        ol=0
        if [ -n "$base" ]; then
            measure before "$base" "$base/bin/KRMViewer" "$model" "$view"
            o=$(value "$tmp/before.txt" frames_per_second)
            ol=$(value "$tmp/before.txt" load_seconds)
        fi
        echo "$v $b $o $vl $ol" >> "$tmp/pairs$side.txt"
        echo "grid$side run $run: viewer $v fps, minimal $b fps, before $o fps; first frame at $vl s, before $ol s" >&2
    done
    awk -v points="$side" -v base="$base" '
        { v[NR] = $1; b[NR] = $2; o[NR] = $3; r[NR] = $1 / $2; f[NR] = $4 / ($5 > 0 ? $5 : 1); vl[NR] = $4; ol[NR] = $5 }
        END {
            n = NR
            for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (r[j] < r[i]) {
                t = r[i]; r[i] = r[j]; r[j] = t; t = v[i]; v[i] = v[j]; v[j] = t
                t = b[i]; b[i] = b[j]; b[j] = t; t = o[i]; o[i] = o[j]; o[j] = t
                t = vl[i]; vl[i] = vl[j]; vl[j] = t; t = ol[i]; ol[i] = ol[j]; ol[j] = t }
            # The first frame ratios, sorted on their own.
            for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (f[j] < f[i]) { t = f[i]; f[i] = f[j]; f[j] = t }
            m = int((n + 1) / 2)
            line = sprintf("| %gM | %.2f | %.2f | %.2fx (%.2f-%.2f) |", points * points / 1e6, v[m], b[m], r[m], r[1], r[n])
            if (base != "") line = line sprintf(" %.2f | %.2fx | %.2fx | %.2fx (%.2f-%.2f) |", o[m], o[m] / b[m], v[m] / o[m], f[m], f[1], f[n])
            print line
        }' "$tmp/pairs$side.txt" >> "$tmp/table.md"
done
echo "<!-- draw-bench:end -->" >> "$tmp/table.md"
cat "$tmp/table.md"
bench/writeDocSection.sh "$doc" draw-bench "$tmp/table.md" "## Drawing against a minimal program"
