#!/bin/sh
# The stock osgviewer pages sixteen models in at once on nine database
# threads: every one loads, and nothing is reported on the way.
set -u
writer=$1
dir=$(mktemp -d)
xvfb=""
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$dir/err" ] && sed 's/^/osgviewer: /' "$dir/err" | head -20; exit 1; }

"$writer" --paged 16 "$dir" || fail "could not write the models"
. "$(dirname "$0")/../support/startXvfb.sh"
startXvfb 640x480x24 || fail "Xvfb did not start"

OSG_NUM_DATABASE_THREADS=9 OSG_RUN_FRAME_COUNT=300 OSG_NOTIFY_LEVEL=WARN \
    timeout 60 osgviewer --window 0 0 320 240 "$dir/paged.osgt" >"$dir/out" 2>"$dir/err"
status=$?
[ "$status" -eq 0 ] || fail "osgviewer exited with $status"
loaded=$(grep -o "finished loading" "$dir/out" | wc -l)
[ "$loaded" -eq 16 ] || fail "$loaded of 16 models loaded"
[ -s "$dir/err" ] && fail "osgviewer warned"
echo "osgviewer paged in 16 models on 9 threads without a warning"
