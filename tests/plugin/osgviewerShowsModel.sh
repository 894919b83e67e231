#!/bin/sh
# The stock osgviewer, a second client of the plug-in, opens a model in a real
# window, draws the bed and the water, and exits cleanly on Escape. Run it
# under runInXvfb, which gives it a display of its own. A second argument is
# the plug-in's option string (-O), e.g. stream; a third, a format of the
# library's (osgb, osgt) that osgconv saves the model in first, for
# osgviewer to open the saved scene instead; a fourth, an option of the
# writer's (--clockwise).
set -u
writer=$1
options=${2:-}
saved=${3:-}
written=${4:-}
loaded="3 stages, loading 0 1 2 finished loading "
[ "$options" = stream ] && loaded="3 stages, each loaded when it is shown"
dir=$(mktemp -d)
viewer=""
cleanup() {
    [ -n "$viewer" ] && kill "$viewer" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$dir/err" ] && sed 's/^/osgviewer: /' "$dir/err"; exit 1; }

"$writer" ${written:+"$written"} "$dir/model.krm" || fail "could not write the model"
model="$dir/model.krm"
if [ -n "$saved" ]; then
    model="$dir/model.$saved"
    osgconv ${options:+-O "$options"} "$dir/model.krm" "$model" >"$dir/out" 2>"$dir/err" ||
        fail "osgconv could not save the model as .$saved"
fi

[ -n "${DISPLAY:-}" ] || fail "no display: run under runInXvfb"

OSG_NOTIFY_LEVEL=WARN osgviewer --window 0 0 800 600 ${options:+-O "$options"} "$model" \
    >>"$dir/out" 2>"$dir/err" &
viewer=$!

# Pixels of the bed (brown: red over green over blue) and of the water (blue,
# little red), counted in a capture once the window has drawn.
count() {
    convert "$dir/shot.png" -sample 50% -depth 8 txt:- |
        sed -n 's/^[^(]*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' |
        awk '$1 > $2 && $2 > $3 && $1 > 40 { bed++ }
             $3 > 100 && $1 < 30 && $2 < 30 { water++ }
             END { print bed + 0, water + 0 }'
}
bed=0
water=0
for i in $(seq 30); do
    sleep 0.3
    kill -0 "$viewer" 2>/dev/null || fail "osgviewer ended early"
    import -window root "$dir/shot.png" 2>/dev/null || continue
    set -- $(count)
    bed=$1
    water=$2
    [ "$bed" -gt 200 ] && [ "$water" -gt 200 ] && break
done
[ "$bed" -gt 200 ] || fail "no bed drawn ($bed brown pixels)"
[ "$water" -gt 200 ] || fail "no water drawn ($water blue pixels)"

xdotool key Escape
status=""
for i in $(seq 100); do
    if ! kill -0 "$viewer" 2>/dev/null; then wait "$viewer"; status=$?; viewer=""; break; fi
    sleep 0.1
done
[ -n "$status" ] || fail "osgviewer did not end on Escape"
[ "$status" -eq 0 ] || fail "osgviewer exited with $status"
grep -qx "\[KRM Loader\]  $loaded" "$dir/out" || fail "no progress line"
[ -s "$dir/err" ] && fail "osgviewer warned"
cp "$dir/shot.png" "${KRM_KEEP_SHOT:-/dev/null}" 2>/dev/null
echo "osgviewer drew $bed bed and $water water pixels and exited with 0"
