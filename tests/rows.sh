#!/bin/sh
# Runs part PART of PARTS of a test function's data rows (counting from 0, each part an equal run
# of rows in the table's order), so that CTest can run the parts of a long table side by side.
# Usage: rows.sh PROGRAM FUNCTION PART PARTS
set -eu
program="$1" function="$2" part="$3" parts="$4"
rows="$(mktemp)"
trap 'rm -f "$rows"' EXIT
"$program" -datatags >"$rows"
# Lines read "Class function tag"; a tag may hold spaces.
set --
while IFS= read -r line; do
    rest="${line#* }"
    [ "${rest%% *}" = "$function" ] || continue
    set -- "$@" "$function:${rest#* }"
done <"$rows"
[ "$#" -gt 0 ] || { echo "rows.sh: $function has no rows" >&2; exit 1; }
total=$#
first=$((part * total / parts))
end=$(((part + 1) * total / parts))
i=0
for row in "$@"; do
    if [ "$i" -ge "$first" ] && [ "$i" -lt "$end" ]; then set -- "$@" "$row"; fi
    i=$((i + 1))
done
shift "$total"
[ "$#" -gt 0 ] || { echo "rows.sh: part $part of $parts of $function is empty" >&2; exit 1; }
exec "$program" "$@"
