#!/usr/bin/env bash
# Makes the input files of bench_read_store: one simulated data set in every
# format the readers take.
#
#   bench/make_read_store_data.sh OUTDIR [I M] [TARNIX_SIM]
#
# I and M default to 2000 individuals and 200,000 markers; TARNIX_SIM
# defaults to build/tarnix-sim. Writes into OUTDIR (a scratch directory, never
# the source tree):
#   sim.ped, sim.map          tarnix-sim's genotypes (alleles 1/2, 1 % missing)
#   sim.bed, sim.bim, sim.fam plink1.9 --file sim --make-bed --keep-allele-order
#   sim.vcf.gz                plink2 --bfile sim --export vcf bgz id-paste=iid
#   sim.bcf                   bcftools view -Ob sim.vcf.gz
#   simpg.pgen/.pvar/.psam    plink2 --bfile sim --make-pgen
#   simpgb.bed/.bim/.fam      plink2 --pfile simpg --make-bed (the .bed of the .pgen)
# Needs plink1.9, plink2 and bcftools (scripts/setup.sh installs them).
set -euo pipefail
if [ $# -lt 1 ]; then
    echo "usage: $0 OUTDIR [I M] [TARNIX_SIM]" >&2
    exit 2
fi
out=$1
I=${2:-2000}
M=${3:-200000}
sim=$(realpath "${4:-build/tarnix-sim}")
mkdir -p "$out"
cd "$out"
"$sim" --individuals "$I" --markers "$M" --populations 3 --missing 0.01 --seed 7 --out sim >/dev/null
# Markers spread over 22 chromosomes, 100 bp apart.
awk -v M="$M" 'BEGIN { for (m = 1; m <= M; m++) printf "%d\tsnp%d\t0\t%d\n", 1 + int((m - 1) * 22 / M), m, 100 * m }' >sim.map
rm -f sim.params sim.indiv sim.Q.true sim.P.true
plink1.9 --file sim --make-bed --keep-allele-order --threads 2 --out sim >/dev/null
plink2 --bfile sim --export vcf bgz id-paste=iid --threads 2 --out sim >/dev/null
bcftools view -Ob -o sim.bcf sim.vcf.gz
plink2 --bfile sim --make-pgen --threads 2 --out simpg >/dev/null
plink2 --pfile simpg --make-bed --threads 2 --out simpgb >/dev/null
rm -f simpg.log simpgb.log
rm -f sim.log sim.nosex
ls -l sim.*
