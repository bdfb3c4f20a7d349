#!/usr/bin/env bash
# The K sweep users run (--K 2-16, one fit per K): wall time, iterations,
# final log-likelihood and time per iteration of each K on a simulated set
# of 8 populations (2,000 individuals x 20,000 markers, Fst 0.05, alpha 0.5,
# 25 unadmixed per population, 0.5% missing), seed 1, 2 threads. Needs
# plink1.9 for the .ped -> .bed conversion.
#
# Usage: bench/ksweep.sh BUILD_DIR [OUTDIR]
# Environment: KS (default "2 3 ... 16"), MAX_ITER (default: the program's),
# INDIVIDUALS and MARKERS (default 2000 and 20000: a smaller set to iterate on),
# EXTRA (more tarnix options, e.g. "--tol 1e-7"), LABEL (names the sweep in
# the lines written), DOC (default docs/engine-performance.md beside this
# script; "-" writes no file).
set -euo pipefail
build=$(realpath "${1:?usage: ksweep.sh BUILD_DIR [OUTDIR]}")
out=${2:-${TMPDIR:-/tmp}/tarnix-data/ksweep}
here=$(cd "$(dirname "$0")" && pwd)
KS=${KS:-$(seq -s ' ' 2 16)}
MAX_ITER=${MAX_ITER:-}
INDIVIDUALS=${INDIVIDUALS:-2000}
MARKERS=${MARKERS:-20000}
EXTRA=${EXTRA:-}
LABEL=${LABEL:-$(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)}
DOC=${DOC:-$here/../docs/engine-performance.md}
mkdir -p "$out" && cd "$out"
data=sweep-${INDIVIDUALS}x${MARKERS}
if [ ! -s "$data.bed" ]; then
    "$build/tarnix-sim" --individuals "$INDIVIDUALS" --markers "$MARKERS" --populations 8 --fst 0.05 --alpha 0.5 \
        --unadmixed 25 --missing 0.005 --seed 3 --out "$data" > /dev/null
    awk -v n="$MARKERS" 'BEGIN { for (m = 1; m <= n; m++) printf "1 snp%d 0 %d\n", m, m * 1000 }' > "$data.map"
    plink1.9 --file "$data" --make-bed --out "$data" > /dev/null
    rm -f "$data.ped"
fi
# Puts a row under the last row of the doc's "K sweep" table (at the end of
# the file when there is none).
add_row() {
    local doc=$1 row=$2 last=
    # A file named by DOC that does not exist yet starts with this row.
    [ -e "$doc" ] && last=$(awk '/^## K sweep/ { s = 1; next } s && /^## / { exit } s && /^\|/ { n = NR } END { print n }' "$doc")
    if [ -z "$last" ]; then
        echo "$row" >> "$doc"
        return
    fi
    awk -v n="$last" -v row="$row" '{ print } NR == n { print row }' "$doc" > "$doc.tmp" && mv "$doc.tmp" "$doc"
}
cap=()
[ -n "$MAX_ITER" ] && cap=(--max-iter "$MAX_ITER")
total=0
printf '%3s %9s %6s %18s %10s %8s %s\n' K wall_s iter loglik s_per_iter peak_MB status
for K in $KS; do
    # shellcheck disable=SC2086
    /usr/bin/time -f '%e %M' -o "time.$K" "$build/tarnix" --bfile "$data" --K "$K" --seed 1 --threads 2 \
        "${cap[@]}" $EXTRA --out "run" > "stdout.$K" 2>&1 || true
    read -r wall kb < "time.$K"
    ll=$(awk '/^final log-likelihood:/ { print $3 }' "run.$K.log")
    it=$(awk '/^iterations:/ { print $2 }' "run.$K.log")
    status=$(awk '/^iterations:/ { print (/not converged/ ? "capped" : "converged") }' "run.$K.log")
    per=$(awk -v w="$wall" -v n="$it" 'BEGIN { printf "%.3f", (n > 0 ? w / n : 0) }')
    mb=$(awk -v k="$kb" 'BEGIN { printf "%.0f", k / 1024 }')
    total=$(awk -v a="$total" -v b="$wall" 'BEGIN { print a + b }')
    printf '%3d %9.2f %6d %18s %10s %8s %s\n' "$K" "$wall" "$it" "$ll" "$per" "$mb" "$status"
    if [ "$DOC" != "-" ]; then
        add_row "$DOC" "| $LABEL | $K | $wall | $it | $ll | $per | $mb | $status |"
    fi
done
echo "total wall: $total s"
