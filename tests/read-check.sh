#!/bin/sh
# Runs zembrit-read as a user would on saved answers: a train list it reads, one it cannot, a
# file that is not there, and wrong usage. Any difference from what is expected fails the run.
# Usage: read-check.sh ZEMBRIT-READ
set -eu
read="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT

fail() {
    echo "read-check.sh: $1" >&2
    exit 1
}

# Runs the reader; its exit status goes to $status, its output to out and err.
run() {
    status=0
    "$read" "$@" >"$dir/out" 2>"$dir/err" || status=$?
}

# One line on stderr, that line holding the text.
says() {
    [ "$(wc -l <"$dir/err")" -eq 1 ] && grep -qF "$1" "$dir/err" ||
        fail "stderr is not one line with \"$1\": $(cat "$dir/err")"
}

printf '%s' '[{"end_station_name":"深圳北","end_time":"10:20","id":"6c000G601108","start_station_name":"长沙南","start_time":"07:00","value":"G6011"},{"end_station_name":"广州南","end_time":"11:02","id":"6i000G100102","start_station_name":"长沙南","start_time":"07:40","value":"G1001"}]' >"$dir/trains.json"
printf 'ID\t发站\t到站\t始发\t到达\t车次\t车次代码\n' >"$dir/expected"
printf '1\t长沙南\t深圳北\t07:00\t10:20\tG6011\t6c000G601108\n' >>"$dir/expected"
printf '2\t长沙南\t广州南\t07:40\t11:02\tG1001\t6i000G100102\n' >>"$dir/expected"
run trains "$dir/trains.json"
[ "$status" -eq 0 ] || fail "trains: exit $status: $(cat "$dir/err")"
cmp -s "$dir/out" "$dir/expected" || fail "trains: read $(cat "$dir/out")"
[ ! -s "$dir/err" ] || fail "trains: stderr $(cat "$dir/err")"

printf '%s' '{"end_station_name":"深圳北"}' >"$dir/no-array.json"
run trains "$dir/no-array.json"
[ "$status" -eq 1 ] || fail "answer without a list: exit $status"
says '车次列表应答中没有“[”'
[ ! -s "$dir/out" ] || fail "answer without a list: printed $(cat "$dir/out")"

run trains "$dir/missing.json"
[ "$status" -eq 1 ] || fail "missing file: exit $status"
says "无法读取文件 $dir/missing.json"

for usage in "" "timetable $dir/trains.json" "trains"; do
    # shellcheck disable=SC2086 # the words of each usage are the arguments
    run $usage
    [ "$status" -eq 2 ] || fail "usage \"$usage\": exit $status"
    says "用法：zembrit-read <种类> <文件>"
done
echo "read-check.sh: all passed"
