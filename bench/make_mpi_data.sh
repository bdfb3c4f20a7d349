#!/usr/bin/env bash
# Makes the data set of the MPI scaling measurement (docs/mpi.md): a
# tarnix-sim set of 2,000 individuals x 100,000 markers, K = 3, converted
# once to PLINK .bed with plink1.9 (the PED text, about 800 MB, is removed).
#
# Usage: bench/make_mpi_data.sh BUILD_DIR [OUTDIR]
#   OUTDIR defaults to ${TMPDIR:-/tmp}/tarnix-data/mpi; writes OUTDIR/sim2k.bed/.bim/.fam.
set -euo pipefail
build=${1:?usage: make_mpi_data.sh BUILD_DIR [OUTDIR]}
out=${2:-${TMPDIR:-/tmp}/tarnix-data/mpi}
mkdir -p "$out"
"$build/tarnix-sim" --individuals 2000 --markers 100000 --populations 3 --fst 0.1 --missing 0.01 \
    --seed 7 --out "$out/sim2k"
# tarnix-sim writes no .map: one chromosome, markers 1 kb apart.
awk 'BEGIN { for (m = 1; m <= 100000; m++) printf "1 snp%d 0 %d\n", m, m * 1000 }' > "$out/sim2k.map"
plink1.9 --file "$out/sim2k" --keep-allele-order --make-bed --out "$out/sim2k" > /dev/null
rm -f "$out/sim2k.ped"
ls -l "$out"/sim2k.bed
