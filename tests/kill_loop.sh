#!/usr/bin/env bash
# SIGKILL at random moments near the end of a single fit that replaces an earlier run's
# PREFIX.K.Q/.P/.log. After each kill the files must be the earlier run's
# whole set, the new run's whole set, or a set whose log says it is
# incomplete (a kill inside the replacement itself); never a mix that reads
# as complete, never nothing where the earlier set was.
#
#   kill_loop.sh TARNIX BFILE KILLS [K [EXTRA FLAGS...]]
#
# Prints one line per outcome and a tally; exits 1 on any mix or loss.
set -euo pipefail
tarnix=$1 bfile=$2 kills=$3 K=${4:-3}
shift $(($# < 4 ? $# : 4))
extra=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
abs() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
tarnix=$(abs "$tarnix") bfile=$(abs "$bfile")
cd "$work"
mkdir run prev next
run() { (cd run && "$tarnix" --bfile "$bfile" --K "$K" --out res "${extra[@]}" "$@" >/dev/null 2>&1); }

run --seed 1
cp run/res."$K".* prev/
start=$(date +%s%N)
run --seed 2
end=$(date +%s%N)
cp run/res."$K".* next/
span_us=$(((end - start) / 1000))

# "old", "new", "incomplete" or what is wrong with the set in run/.
state() {
    local log=run/res.$K.log
    [ -f "$log" ] || { echo "no log"; return; }
    grep -q '^output set: incomplete;' "$log" && { echo incomplete; return; }
    local name sum
    # A log of a build that records no digests: Q and P alone decide.
    while read -r name sum; do
        [ -f "run/$name" ] || { echo "$name missing"; return; }
        [ "$(sha256sum <"run/$name" | cut -d' ' -f1)" = "${sum#sha256:}" ] || { echo "MIXED: $name"; return; }
    done < <(sed -n 's/^output file: //p' "$log")
    if cmp -s run/res."$K".Q prev/res."$K".Q && cmp -s run/res."$K".P prev/res."$K".P; then echo old
    elif cmp -s run/res."$K".Q next/res."$K".Q && cmp -s run/res."$K".P next/res."$K".P; then echo new
    else echo "MIXED: neither run's Q and P"; fi
}

declare -A tally
bad=0
for ((i = 1; i <= kills; i++)); do
    rm -rf run && mkdir run && cp prev/* run/
    (cd run && exec "$tarnix" --bfile "$bfile" --K "$K" --out res --seed 2 "${extra[@]}" >/dev/null 2>&1) &
    pid=$!
    # From 60% of the run's usual length to 10% past its end, where the
    # files are written.
    delay_us=$((RANDOM * 32768 + RANDOM))
    delay_us=$((span_us * 6 / 10 + delay_us % (span_us / 2 + 1)))
    sleep "$(printf '%d.%06d' $((delay_us / 1000000)) $((delay_us % 1000000)))"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    s=$(state)
    tally[$s]=$((${tally[$s]:-0} + 1))
    case $s in old | new | incomplete) ;; *) bad=1; echo "kill $i after ${delay_us} us: $s" ;; esac
done
for s in "${!tally[@]}"; do echo "$s: ${tally[$s]}"; done | sort
verdict=$([ $bad = 0 ] && echo 'every set whole or marked incomplete' || echo FAILED)
echo "$kills kills over a run of ${span_us} us: $verdict"
exit $bad
