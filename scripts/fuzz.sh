#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, build-fuzz/) and runs each for the
# given number of seconds. Usage: scripts/fuzz.sh [SECONDS] [HARNESS...]
# (all harnesses of fuzz/ when none is named). The seed corpus in
# fuzz/<name>/corpus stays as it is: new inputs go to
# build-fuzz/corpus/<name>. A crash, a sanitizer report, a leak or a
# timeout is a finding: its input is kept as build-fuzz/findings/<name>-*
# and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
if [ $# -gt 0 ]; then
    names=("$@")
else
    names=()
    for d in fuzz/*.dict; do names+=("$(basename "$d" .dict)"); done
fi

build=build-fuzz
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNIX_FUZZ=ON >/dev/null
targets=()
for n in "${names[@]}"; do targets+=("fuzz_$n"); done
cmake --build "$build" -j 2 --target "${targets[@]}"

mkdir -p "$build/findings"
failed=0
summary=""
for n in "${names[@]}"; do
    work="$build/corpus/$n"
    log="$build/fuzz-$n.log"
    mkdir -p "$work"
    echo "==== fuzz $n for $seconds s"
    rc=0
    # -close_fd_mask=3: the readers' progress lines and diagnostics would
    # flood the log; libFuzzer and the sanitizers still report.
    "$build/fuzz_$n" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 \
        -print_final_stats=1 -dict="fuzz/$n.dict" -artifact_prefix="$build/findings/$n-" \
        "$work" "fuzz/$n/corpus" >"$log" 2>&1 || rc=$?
    runs=$(grep -oE '^stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' || echo "?")
    if [ "$rc" -eq 0 ]; then
        line="fuzz $n: $runs executions in $seconds s, no finding"
    else
        line="fuzz $n: FINDING after $runs executions (status $rc); log $log"
        grep -E 'ERROR|SUMMARY|deadly|Test unit written' "$log" | head -n 20 || true
        failed=$((failed + 1))
    fi
    echo "$line"
    summary+="$line"$'\n'
done
echo "==== fuzz summary"
printf '%s' "$summary"
[ "$failed" -eq 0 ]
