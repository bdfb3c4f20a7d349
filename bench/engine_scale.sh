#!/usr/bin/env bash
# The engine at scale: a tarnix-sim set of 5,000 individuals x 100,000
# markers (K = 5, Fst 0.05, 1 % missing), converted once to PLINK .bed with
# plink1.9, fitted at K = 5 to convergence. Prints the fit's summary, wall
# time and peak memory next to the packed matrix's size.
#
# Usage: bench/engine_scale.sh BUILD_DIR [OUTDIR] [THREADS]
#   OUTDIR defaults to ${TMPDIR:-/tmp}/tarnix-data/scale (about 2 GB free
#   needed while converting).
set -euo pipefail
build=$(realpath "${1:?usage: engine_scale.sh BUILD_DIR [OUTDIR] [THREADS]}")
out=${2:-${TMPDIR:-/tmp}/tarnix-data/scale}
threads=${3:-2}
I=5000 M=100000
mkdir -p "$out"
if [ ! -s "$out/sim5k.bed" ]; then
    "$build/tarnix-sim" --individuals $I --markers $M --populations 5 --fst 0.05 --missing 0.01 \
        --seed 11 --out "$out/sim5k" > /dev/null
    awk -v M=$M 'BEGIN { for (m = 1; m <= M; m++) printf "1 snp%d 0 %d\n", m, m * 1000 }' > "$out/sim5k.map"
    plink1.9 --file "$out/sim5k" --keep-allele-order --make-bed --out "$out/sim5k" > /dev/null
    rm -f "$out/sim5k.ped"
fi
/usr/bin/time -v "$build/tarnix" --bfile "$out/sim5k" --K 5 --threads "$threads" --seed 1 --out "$out/fit" \
    > "$out/fit.stdout" 2> "$out/fit.time"
grep -E '^(final log-likelihood|iterations|fit time):' "$out/fit.5.log"
packed=$(( M * ((I + 3) / 4) ))
awk -F': ' -v packed=$packed '/Elapsed \(wall clock\)/ {print "wall: " $2}
    /Maximum resident/ {printf "peak memory: %.1f MB; packed matrix %.1f MB; ratio %.3f\n", $2/1024, packed/1048576, $2*1024/packed}' \
    "$out/fit.time"
