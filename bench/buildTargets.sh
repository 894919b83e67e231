# Sourced by the benchmark scripts from the source folder: configures the
# build tree when it is new and builds the given targets in it.
# Usage: buildTargets BUILD_DIR TARGET ...
buildTargets() {
    tree=$1
    shift
    if [ ! -f "$tree/CMakeCache.txt" ]; then
        cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    fi
    for target in "$@"; do
        cmake --build "$tree" -j "$(nproc)" --target "$target"
    done
}

# The benchmark model of SIDE x SIDE points and STEPS steps, written once
# into BUILD_DIR/bench-models and kept there, so that the benchmarks share
# one copy of it (the 1150-step one is 3 GB); prints its path.
# Usage: benchModel BUILD_DIR STEPS SIDE
benchModel() {
    dir=$1/bench-models/steps$2
    mkdir -p "$dir"
    [ -f "$dir/grid$3.krm" ] || "$1/bin/makeBenchModel" -s "$2" "$dir" "$3" >&2
    echo "$dir/grid$3.krm"
}
