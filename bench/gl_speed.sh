#!/usr/bin/env bash
# Whole-process time of a GL run against the genotype run on the same
# simulated data and K (docs/engine-performance.md, section 6): tarnix-sim
# 200 x 50,000, K = 3, Fst 0.1, seed 7, reads at DEPTH (default 2, error
# 0.01, Beagle file), the GL run on the Beagle file and the genotype run on
# the true genotypes (the .ped), each REPS times (default 3), alternating,
# under /usr/bin/time. Prints one line per run: wall, user and system
# seconds, peak resident MB, iterations and the log's fit time. With
# BASELINE=DIR the tarnix of DIR (an earlier build) runs the GL fit too, in
# the same rotation.
#
# Usage: bench/gl_speed.sh BUILD_DIR [OUTDIR] [DEPTH] [REPS] [THREADS]
set -euo pipefail
build=$(realpath "${1:?usage: gl_speed.sh BUILD_DIR [OUTDIR] [DEPTH] [REPS] [THREADS]}")
out=${2:-${TMPDIR:-/tmp}/tarnix-data/gl-speed}
depth=${3:-2} reps=${4:-3} threads=${5:-2}
mkdir -p "$out" && cd "$out"
if [ ! -s "d$depth.beagle.gz" ]; then
    "$build/tarnix-sim" --individuals 200 --markers 50000 --populations 3 --fst 0.1 --seed 7 \
        --depth "$depth" --error 0.01 --gl-out beagle --out "d$depth" > /dev/null
    cp "d$depth.ped" geno.ped
    awk 'BEGIN { for (m = 1; m <= 50000; m++) printf "1 1_%d 0 %d\n", m, m }' > geno.map
fi
run() {  # $1 = label, $2 = build directory, then the input flags
    local label=$1 bin=$2/tarnix
    shift 2
    /usr/bin/time -f "%e %U %S %M" -o "$label.time" "$bin" "$@" --K 3 --seed 1 --threads "$threads" \
        --out "$label" > /dev/null
    read -r wall user sys rss < "$label.time"
    local iters fit
    iters=$(sed -n 's/^iterations: \([0-9]*\).*/\1/p' "$label.3.log")
    fit=$(sed -n 's/^fit time: \(.*\)s$/\1/p' "$label.3.log")
    printf '| %s | %s | %s | %s | %.1f | %s | %s |\n' "$label" "$wall" "$user" "$sys" "$(echo "$rss / 1024" | bc -l)" "$iters" "$fit"
}
echo "| run | wall s | user s | sys s | peak MB | iterations | fit s (log) |"
echo "|---|---|---|---|---|---|---|"
for r in $(seq "$reps"); do
    run "geno" "$build" --ped geno
    run "gl" "$build" --beagle "d$depth.beagle.gz"
    [ -z "${BASELINE:-}" ] || run "gl-baseline" "$(realpath "$BASELINE")" --beagle "d$depth.beagle.gz"
done
