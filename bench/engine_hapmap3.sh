#!/usr/bin/env bash
# The whole HapMap 3 run (K = 3, all 13,928 markers) from seeds 1-5, on the
# thread counts given (default: 2): final log-likelihood, iterations, EM
# updates, wall and CPU time, peak memory. Run from the build directory:
#   ../bench/engine_hapmap3.sh [threads...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
data="$here/data/hapmap3/hapmap3"
bin=${TARNIX:-./tarnix}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
threads=("$@")
[ ${#threads[@]} -eq 0 ] && threads=(2)
printf "%-7s %-4s %-16s %-6s %-7s %-8s %-8s %-8s\n" threads seed loglik iters updates wall_s cpu_s peak_MB
for t in "${threads[@]}"; do
    for seed in 1 2 3 4 5; do
        /usr/bin/time -v "$bin" --bfile "$data" --K 3 --threads "$t" --seed "$seed" --out "$work/h" \
            > "$work/out" 2> "$work/time"
        ll=$(awk '/^final log-likelihood:/ {print $3}' "$work/h.3.log")
        it=$(awk '/^iterations:/ {print $2}' "$work/h.3.log")
        em=$(sed -n 's/.*(updates: \([0-9]*\).*/\1/p' "$work/h.3.log")
        wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,a,":"); s=0; for(i=1;i<=n;i++) s=s*60+a[i]; print s}' "$work/time")
        cpu=$(awk -F': ' '/User time/ {u=$2} /System time/ {s=$2} END {print u+s}' "$work/time")
        mem=$(awk -F': ' '/Maximum resident/ {printf "%.1f", $2/1024}' "$work/time")
        printf "%-7s %-4s %-16s %-6s %-6s %-8s %-8s %-8s\n" "$t" "$seed" "$ll" "$it" "$em" "$wall" "$cpu" "$mem"
    done
done
