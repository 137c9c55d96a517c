#!/bin/sh
# Runs zembrit-read as a user would on saved answers: a train list it reads, one it cannot, a
# file that is not there, what is no saved answer (a device, a FIFO, a file past the window's
# 8 MiB), text that would act on a terminal, and wrong usage. Any difference from what is
# expected fails the run.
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

# Never a device, a FIFO or more than the window would receive: each refused at once, unread.
mkfifo "$dir/fifo"
head -c 8388609 /dev/zero >"$dir/big.json"
for case in "/dev/zero|不是普通文件：/dev/zero" "$dir/fifo|不是普通文件：$dir/fifo" \
    "$dir/big.json|文件超过 8 MiB：$dir/big.json"; do
    file="${case%%|*}"
    status=0
    timeout 20 "$read" trains "$file" >"$dir/out" 2>"$dir/err" || status=$?
    [ "$status" -eq 1 ] || fail "$file: exit $status"
    says "${case#*|}"
    [ ! -s "$dir/out" ] || fail "$file: printed $(cat "$dir/out")"
done
# At the limit a file is read.
head -c 8388608 /dev/zero >"$dir/big.json"
run trains "$dir/big.json"
[ "$status" -eq 1 ] || fail "file at the limit: exit $status"
says "无法读出应答"

# Escape sequences, the bell, bidi controls and tabs of an answer show as marks, never raw.
printf '[{"end_station_name":"深圳北\033[2J\007","end_time":"10:20","id":"6c000G601108","start_station_name":"长沙南\342\200\256","start_time":"07:00\t1","value":"G6011\342\201\246"}]' >"$dir/hostile.json"
printf 'ID\t发站\t到站\t始发\t到达\t车次\t车次代码\n' >"$dir/expected"
printf '1\t长沙南[U+202E]\t深圳北[U+001B]2J[U+0007]\t07:00[U+0009]1\t10:20\tG6011[U+2066]\t6c000G601108\n' >>"$dir/expected"
run trains "$dir/hostile.json"
[ "$status" -eq 0 ] || fail "hostile: exit $status: $(cat "$dir/err")"
cmp -s "$dir/out" "$dir/expected" || fail "hostile: read $(od -c "$dir/out")"

for usage in "" "timetable $dir/trains.json" "trains"; do
    # shellcheck disable=SC2086 # the words of each usage are the arguments
    run $usage
    [ "$status" -eq 2 ] || fail "usage \"$usage\": exit $status"
    says "用法：zembrit-read <种类> <文件>"
done
echo "read-check.sh: all passed"
