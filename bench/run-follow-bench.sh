#!/bin/sh
# How soon a step a model writes joins a followed scene ("-O follow"): the
# example writer appends STEPS steps SECONDS apart while benchFollow runs
# update traversals; the figures go into docs/BENCHMARKS.md.
#
# Usage: bench/run-follow-bench.sh [BUILD_DIR] [STEPS] [SECONDS]
set -eu

cd "$(dirname "$0")/.."
build=${1:-build}
steps=${2:-40}
apart=${3:-0.3}
doc=docs/BENCHMARKS.md

. bench/buildTargets.sh
buildTargets "$build" benchFollow osgPluginKRM writeModelStepByStep
build=$(cd "$build" && pwd)
tmp=$(mktemp -d /tmp/krmbench.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

OSG_LIBRARY_PATH="$build/lib" "$build/bin/benchFollow" "$tmp/raw" "$steps" "$apart" > /dev/null
value() { awk -v key="$1" '$1 == key { print $2 }' "$tmp/raw"; }
cores=$(awk '$1 == "steps" { print $10 }' "$tmp/raw")
plugin=$(sed -n 's/^plugin \[KRM Loader\]  //p' "$tmp/raw")
look=$(echo "$plugin" | sed -n 's/.* added, \([0-9.]*\) ms after.*/\1/p')
look_most=$(echo "$plugin" | sed -n 's/.*on average, \([0-9.]*\) ms at most.*/\1/p')
mean=$(value disk_to_scene_mean_ms)
most=$(value disk_to_scene_max_ms)

{
    echo "<!-- follow:begin (bench/run-follow-bench.sh writes this section) -->"
    echo "$steps steps, one every $apart s, $cores cores; the plug-in looks once a second."
    echo
    echo "| from | to | mean | at most | mean / the look's interval |"
    echo "|---|---|---|---|---|"
    printf '| the stage row whole on disk | the step in the sequence | %.0f ms | %.0f ms | %.2f |\n' \
        "$mean" "$most" "$(echo "$mean / 1000" | bc -l)"
    printf '| the look that found it (nc_sync) | the step in the sequence | %.1f ms | %.1f ms | %.4f |\n' \
        "$look" "$look_most" "$(echo "$look / 1000" | bc -l)"
    echo "<!-- follow:end -->"
} > "$tmp/section"
bench/writeDocSection.sh "$doc" follow "$tmp/section" "## Following a run"
cat "$tmp/section"
