#!/bin/sh
# The draw-rate benchmark of the compact scene: KRMViewer paused on one step
# of the 1M- and 4M-point models, in the default scene and in the compact one
# (-O compact), against minimalDraw, a plain OpenSceneGraph program that draws the same
# bed and water as one geometry each, seen from the same home view. Each
# round runs the three one after the other in an Xvfb server of its own
# (software OpenGL), so that every ratio is paired within a round. Also the
# scenes' bytes per point and step (sceneMemory). The table goes into
# docs/BENCHMARKS.md.
#
# Usage: bench/run-compact-bench.sh [BUILD_DIR]
# ROUNDS=n sets the rounds (default 3), SECONDS_COUNTED the frames' window
# (default 40: the 4M-point model draws a frame every few seconds), SIDES
# the models' sides (default "1000 2000"). BEFORE_PLUGINS=DIR draws the
# compact scene once more in each round with the plug-in of another build
# (DIR is its lib folder, for OSG_LIBRARY_PATH), paired with this one's.
set -eu

cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${ROUNDS:-3}
window=${SECONDS_COUNTED:-40}
sides=${SIDES:-1000 2000}
before=${BEFORE_PLUGINS:-}
doc=docs/BENCHMARKS.md
steps=5
# Paused on one step: a few frames show that every step drawn is drawn.
export MIN_FRAMES=${MIN_FRAMES:-5}
shown=3

. bench/buildTargets.sh
buildTargets "$build" makeBenchModel osgPluginKRM KRMViewer minimalDraw sceneMemory krmSwapCounter
build=$(cd "$build" && pwd)

tmp=$(mktemp -d /tmp/krmdraw.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
rate() {
    out=$tmp/rate.txt
    bench/viewerFrameRate.sh "$@" > "$out" 2> "$tmp/rate.err" || { echo "-"; return; }
    awk '$1 == "frames_per_second" { print $2 }' "$out"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "-" && b != "-" && b > 0) printf "%.2f", a / b; else printf "-" }'; }
field() { awk -v name="$1" '$1 == name { print $2 }' "$2"; }

: > "$tmp/rows"
for side in $sides; do
    model=$(benchModel "$build" $steps "$side")
    for round in $(seq "$rounds"); do
        plain=$(rate "$build/bin/minimalDraw" "$model" "$build/lib/krmSwapCounter.so" "$build/lib" "$window" --step $shown)
        default=$(rate "$build/bin/KRMViewer" "$model" "$build/lib/krmSwapCounter.so" "$build/lib" "$window" --step $shown)
        compact=$(rate "$build/bin/KRMViewer" "$model" "$build/lib/krmSwapCounter.so" "$build/lib" "$window" \
                  --step $shown -O compact)
        earlier=-
        if [ -n "$before" ]; then
            earlier=$(rate "$build/bin/KRMViewer" "$model" "$build/lib/krmSwapCounter.so" "$before" "$window" \
                      --step $shown -O compact)
        fi
        echo "$side $round $plain $default $compact $earlier" >> "$tmp/rows"
    done
    OSG_LIBRARY_PATH=$build/lib "$build/bin/sceneMemory" "$model" full > "$tmp/mem-default-$side"
    OSG_LIBRARY_PATH=$build/lib "$build/bin/sceneMemory" "$model" "full compact" > "$tmp/mem-compact-$side"
done

results=$tmp/results.md
{
    echo "<!-- compact-bench:begin (written by bench/run-compact-bench.sh; edits here are lost) -->"
    echo "Run of $(date -u +%Y-%m-%d) on $(nproc) processors (load $(cut -d' ' -f1-3 /proc/loadavg) at the end), $rounds rounds, each the programs one after the"
    echo "other; frames counted over ${window} s after the memory settled, in an Xvfb server of their own at 1280 x 1024 (llvmpipe)."
    echo "Command: \`${before:+BEFORE_PLUGINS=DIR }bench/run-compact-bench.sh\` (models \`makeBenchModel -s $steps\`, step $shown shown, paused)."
    echo
    if [ -n "$before" ]; then
        echo "The compact scene is drawn a second time in each round, last, by the plug-in in \`BEFORE_PLUGINS\`."
        echo
    fi
    echo "| points | round | minimal program (frames/s) | KRMViewer, default scene | KRMViewer, compact | default / minimal | compact / minimal | compact / default | compact, plug-in before | compact / before |"
    echo "|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|"
    while read -r side round plain default compact earlier; do
        printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$((side * side))" "$round" "$plain" "$default" \
            "$compact" "$(ratio "$default" "$plain")" "$(ratio "$compact" "$plain")" "$(ratio "$compact" "$default")" \
            "$earlier" "$(ratio "$compact" "$earlier")"
    done < "$tmp/rows"
    echo
    echo "Scene memory (\`sceneMemory MODEL full\` and \`full compact\`): the steps' bytes with what they share (for"
    echo "the compact scene x and y, for both the bed heights), per point and step; the bed apart, per point (the"
    echo "compact scene's bed holds no normals; its triangles are those the compact steps draw runs of). The runs:"
    echo "the draws of the compact steps, all steps and the most of one step (the default scene's step is one draw)."
    echo
    echo "| points | steps | triangles drawn, all steps | default (bytes per point per step) | compact | compact / default | bed, default (bytes per point) | bed, compact | runs, all steps | runs, most in a step |"
    echo "|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|"
    for side in $sides; do
        d=$tmp/mem-default-$side; c=$tmp/mem-compact-$side
        per() { awk -v s="$(field steps_bytes "$1")" -v sh="$(field shared_by_steps_bytes "$1")" -v p="$(field points "$1")" \
                    -v n="$(field steps "$1")" 'BEGIN { printf "%.2f", (s + sh) / (p * n) }'; }
        pd=$(per "$d"); pc=$(per "$c")
        bed() { awk -v b="$(field bed_bytes "$1")" -v p="$(field points "$1")" 'BEGIN { printf "%.2f", b / p }'; }
        printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$(field points "$d")" "$(field steps "$d")" \
            "$(field triangles "$c")" "$pd" "$pc" "$(ratio "$pc" "$pd")" "$(bed "$d")" "$(bed "$c")" \
            "$(field step_draws "$c")" "$(field most_step_draws "$c")"
    done
    echo "<!-- compact-bench:end -->"
} > "$results"
cat "$results"
bench/writeDocSection.sh "$doc" compact-bench "$results" "## Drawing big meshes"
