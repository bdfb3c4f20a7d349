#!/bin/bash
# Runs one tarnix command under a range of address-space limits (ulimit -v),
# from the lowest at which the executable loads to the lowest at which the
# command succeeds, and checks that every run in between ends with a status
# below 128 (no signal) and a message on standard error.
#
#   scripts/memory-sweep.sh [-n STEPS] [-d DIR] -- TARNIX ARGS...
#
# Each run works in a fresh folder under DIR (default: a temporary one), so
# no run sees another's files; paths in ARGS must be absolute. Prints one
# line per limit: kB, status, the last line of standard error. Exits 1 when
# a run ended by a signal or failed without a message, 2 on bad usage.
set -u
steps=24
dir=
while [ $# -gt 0 ]; do
    case "$1" in
        -n) steps=$2; shift 2 ;;
        -d) dir=$2; shift 2 ;;
        --) shift; break ;;
        *) echo "usage: $0 [-n STEPS] [-d DIR] -- TARNIX ARGS..." >&2; exit 2 ;;
    esac
done
[ $# -ge 1 ] || { echo "usage: $0 [-n STEPS] [-d DIR] -- TARNIX ARGS..." >&2; exit 2; }
if [ -z "$dir" ]; then
    dir=$(mktemp -d)
    trap 'rm -rf "$dir"' EXIT
fi
mkdir -p "$dir"

# Runs the command under a limit of $1 kB in a fresh folder; sets status
# and message.
run_at() {
    local limit=$1 work="$dir/v$1"
    shift
    rm -rf "$work" && mkdir -p "$work"
    (cd "$work" && ulimit -v "$limit" && exec "$@" >stdout 2>stderr) 2>/dev/null
    status=$?
    message=$(tail -n 1 "$work/stderr" 2>/dev/null)
    rm -rf "$work"
}

# The executable loads when it gets past the dynamic loader (status 127 and
# its "error while loading shared libraries" otherwise).
loads() { run_at "$1" "${@:2}"; ! { [ "$status" -eq 127 ] && [[ "$message" == *"loading shared libraries"* ]]; }; }
succeeds() { run_at "$1" "${@:2}"; [ "$status" -eq 0 ]; }

# Binary search between two limits for the first at which $1 holds.
first_at() {
    local test=$1 lo=$2 hi=$3
    shift 3
    while [ $((hi - lo)) -gt 1024 ]; do
        local mid=$(((lo + hi) / 2))
        if "$test" "$mid" "$@"; then hi=$mid; else lo=$mid; fi
    done
    echo "$hi"
}

top=16000000
succeeds "$top" "$@" || { echo "the command fails even with $top kB: status $status: $message" >&2; exit 2; }
low=$(first_at loads 1024 "$top" "$@")
high=$(first_at succeeds "$low" "$top" "$@")
echo "loads from $low kB; succeeds from $high kB"
bad=0
for ((s = 0; s <= steps; s++)); do
    v=$((low + (high - low) * s / steps))
    run_at "$v" "$@"
    verdict=ok
    if [ "$status" -ge 128 ]; then
        verdict="SIGNAL"
        bad=1
    elif [ "$status" -ne 0 ] && [ -z "$message" ]; then
        verdict="NO MESSAGE"
        bad=1
    fi
    printf '%9d kB  status %3d  %-10s %s\n' "$v" "$status" "$verdict" "$message"
done
exit $bad
