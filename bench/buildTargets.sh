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
