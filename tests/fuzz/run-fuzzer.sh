#!/bin/sh
# run-fuzzer.sh <fuzzKRMReader> <seconds> [jobs]
#
# Fuzzes the reader for the given time on a copy of the seed corpus and fails
# on a crash in our code. netCDF and HDF5 crash on damaged files by
# themselves; a crash whose stack, from the fault up to the first frame
# outside those libraries, lies wholly inside them (and, for a bad heap
# access, whose memory they allocated) is the library's: it is listed and
# kept, and does not fail the run. The inputs in library-crashes/ are the
# known ones; they are never run.
#
# FUZZ_FORMATS=all hands the reader every input, netCDF-4 files included
# (mostly HDF5's parser, slower, and crashing often), netcdf4 HDF5 files
# only; the default, classic, only classic-format files whose header is
# well-formed, which reach every line of the reader. FUZZ_WORK=<dir> keeps
# the run's files there.
set -u

if [ $# -lt 2 ]; then
    echo "usage: $0 <fuzzKRMReader> <seconds> [jobs]" >&2
    exit 2
fi
binary=$1
seconds=$2
jobs=${3:-2}
here=$(cd "$(dirname "$0")" && pwd)
formats=${FUZZ_FORMATS:-classic}

if [ -n "${FUZZ_WORK:-}" ]; then
    work=$FUZZ_WORK
    mkdir -p "$work"
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/krmfuzz.XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/corpus" "$work/artifacts" "$work/replays"

known="$work/known.sha1"
: > "$known"
for f in "$here"/library-crashes/*; do
    [ -f "$f" ] && sha1sum < "$f" | cut -d' ' -f1 >> "$known"
done
isKnown() { grep -qx "$(sha1sum < "$1" | cut -d' ' -f1)" "$known"; }

for f in "$here"/corpus/*; do
    [ -f "$f" ] && ! isKnown "$f" && cp "$f" "$work/corpus/"
done

# Large requests fail at once rather than page in gigabytes (the library
# sizes its tables from the header); the reader itself asks for far less.
export ASAN_OPTIONS="allocator_may_return_null=1:max_allocation_size_mb=32:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$here/lsan-library.supp:${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"
export KRM_FUZZ_FORMATS="$formats"
# The target's scratch files (a crashed process leaves its own) and
# libFuzzer's own files stay inside the run's directory.
mkdir -p "$work/tmp"
export TMPDIR="$work/tmp"

options="-max_len=32768 -timeout=10 -rss_limit_mb=2048"
echo "fuzzing for ${seconds}s, $jobs jobs, $formats inputs, in $work"
"$binary" $options -fork="$jobs" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
    -max_total_time="$seconds" -artifact_prefix="$work/artifacts/" \
    "$work/corpus" > "$work/fuzzer.log" 2>&1
status=$?
grep -E '^#[0-9]+' "$work/fuzzer.log" | tail -n 1
# With crashes ignored, fork mode still exits with 1 when there were any.
if [ $status -ne 0 ] && ! grep -q "^INFO: exiting: " "$work/fuzzer.log"; then
    tail -n 30 "$work/fuzzer.log"
    echo "the fuzzer itself failed (status $status)"
    exit 1
fi

# Decides from a sanitizer report whose fault it is: prints "library" or "ours".
classify() {
    awk '
    function runtime(line) {
        return line ~ / in (__asan|__lsan|__ubsan|__sanitizer|__interceptor|fuzzer::|std::__terminate|std::terminate|__cxa|__gxx)/ ||
               line ~ / in (malloc|calloc|realloc|free|operator new|operator delete|mem(cpy|move|set|cmp)|str[a-z]*)[ (\[]/ ||
               line ~ /\((\/usr)?\/lib\/x86_64-linux-gnu\/(libc|libstdc\+\+|libgcc_s|libm)\.so/ ||
               line ~ / (nptl|stdlib|csu|signal|sysdeps|string|libio|assert)\// ||
               line ~ / in (abort|raise|__libc|_start|__GI_|__restore_rt)/ ||
               line ~ / in main /
    }
    function library(line) {
        return line ~ /lib(netcdf|hdf5[a-z_]*|z|sz|aec|curl|xml2)\.so/
    }
    # The first frame of each stack that is no sanitizer, fuzzer or C library frame.
    /^ *#0 / { inStack = 1; decided = 0 }
    inStack && /^ *#[0-9]+ / {
        if (!decided && !runtime($0)) {
            decided = 1
            stacks++
            if (!library($0)) ours++
        }
        next
    }
    { inStack = 0 }
    /runtime error:/ { ubsan = 1 }
    END {
        if (ubsan || stacks == 0 || ours > 0) print "ours"; else print "library"
    }'
}

failed=0
libraryCrashes=0

# The known library crashes, replayed: one that now crashes in our code
# fails the run; one that no longer crashes is only reported. Every
# format: the classic mode would keep most of them from netCDF.
for known in "$here"/library-crashes/*.krm; do
    [ -f "$known" ] || continue
    report="$work/replays/known-$(basename "$known").txt"
    KRM_FUZZ_FORMATS=all "$binary" $options "$known" > "$report" 2>&1 && { echo "$(basename "$known"): no longer crashes"; continue; }
    if [ "$(classify < "$report")" != library ]; then
        failed=1
        echo "$(basename "$known"): CRASH IN OUR CODE"
        sed -n '/ERROR:\|runtime error/,$p' "$report" | head -n 40
    fi
done
for artifact in "$work"/artifacts/*; do
    [ -f "$artifact" ] || continue
    name=$(basename "$artifact")
    case "$name" in crash-*|leak-*|timeout-*|oom-*) ;; *) continue ;; esac
    if isKnown "$artifact"; then
        continue
    fi
    report="$work/replays/$name.txt"
    "$binary" $options "$artifact" > "$report" 2>&1
    replayStatus=$?
    if [ $replayStatus -eq 0 ]; then
        echo "$name: did not crash again when replayed alone"
        case "$name" in crash-*|leak-*) failed=1 ;; esac
        continue
    fi
    verdict=$(classify < "$report")
    if [ "$verdict" = library ]; then
        libraryCrashes=$((libraryCrashes + 1))
        echo "$name: inside netCDF/HDF5 only: $(grep -m1 -E 'ERROR:|runtime error' "$report" | cut -c1-120)"
    else
        failed=1
        echo "$name: CRASH IN OUR CODE"
        sed -n '/ERROR:\|runtime error/,$p' "$report" | head -n 40
    fi
done

echo "$libraryCrashes library-only crash(es) not yet in library-crashes/"
if [ $failed -ne 0 ]; then
    echo "FAILED: a crash in our code (inputs in $work/artifacts)"
    [ -n "${FUZZ_WORK:-}" ] || trap - EXIT
    exit 1
fi
echo "no crash in our code"
exit 0
