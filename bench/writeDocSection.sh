#!/bin/sh
# Puts a results file into a document between its "<!-- MARK:begin" and
# "<!-- MARK:end" lines, which the results file carries itself; appends it,
# after the given heading, when the document has no such section yet.
#
# Usage: writeDocSection.sh DOC MARK RESULTS [HEADING]
set -eu
doc=$1
mark=$2
results=$3
heading=${4:-}

if [ -f "$doc" ] && grep -q "<!-- $mark:begin" "$doc"; then
    awk -v results="$results" -v begin="<!-- $mark:begin" -v end="<!-- $mark:end" '
        index($0, begin) == 1 { while ((getline line < results) > 0) print line; skip = 1; next }
        index($0, end) == 1 { skip = 0; next }
        !skip { print }' "$doc" > "$doc.new"
    cat "$doc.new" > "$doc"
    rm -f "$doc.new"
else
    mkdir -p "$(dirname "$doc")"
    { [ -n "$heading" ] && printf '\n%s\n\n' "$heading"; cat "$results"; } >> "$doc"
fi
