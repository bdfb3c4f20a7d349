#!/usr/bin/env bash
# Accuracy of admixture from genotype likelihoods at low depth: one tarnix-sim
# set (default 200 individuals x 50,000 markers, K = 3, Fst 0.1) with reads
# simulated at each depth (default 1, 2 and 4, error rate 0.01), fitted from
#   - the GLs (the Beagle file, --beagle),
#   - the GLs of the VCF (--vcf --gl GL; the same likelihoods as floats),
#   - the genotypes called at the most likely GL (the VCF's GT, --vcf),
#   - the true genotypes (the .ped; the same at every depth, fitted once),
# each compared with the true Q (RMSE after the best matching of components).
# The reads come from a stream of their own, so every depth has the same
# genotypes and truth. Needs python3.
#
# Usage: bench/gl_accuracy.sh BUILD_DIR [OUTDIR] [I M] [DEPTHS...]
set -euo pipefail
build=$(realpath "${1:?usage: gl_accuracy.sh BUILD_DIR [OUTDIR] [I M] [DEPTHS...]}")
out=${2:-${TMPDIR:-/tmp}/tarnix-data/gl-accuracy}
I=${3:-200} M=${4:-50000}
shift $(( $# < 4 ? $# : 4 ))
depths=("$@")
[ ${#depths[@]} -gt 0 ] || depths=(1 2 4)
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out" && cd "$out"
fit() {  # $1 = name, then the input flags
    local name=$1
    shift
    /usr/bin/time -f "%U" -o "$name.cpu" "$build/tarnix" "$@" --K 3 --seed 1 --threads 2 --out "$name" > /dev/null
}
runs=()
for d in "${depths[@]}"; do
    if [ ! -s "d$d.vcf.gz" ]; then
        "$build/tarnix-sim" --individuals "$I" --markers "$M" --populations 3 --fst 0.1 --seed 7 \
            --depth "$d" --error 0.01 --gl-out beagle,vcf --out "d$d" > /dev/null
    fi
    fit "gl_$d" --beagle "d$d.beagle.gz"
    fit "vcfgl_$d" --vcf "d$d.vcf.gz" --gl GL
    fit "called_$d" --vcf "d$d.vcf.gz"
    runs+=("GLs (Beagle) ${d}x:gl_$d.3.Q:gl_$d.3.log:gl_$d.cpu"
           "GLs (VCF GL) ${d}x:vcfgl_$d.3.Q:vcfgl_$d.3.log:vcfgl_$d.cpu"
           "called genotypes ${d}x:called_$d.3.Q:called_$d.3.log:called_$d.cpu")
done
first=d${depths[0]}
if [ ! -s truth.ped ]; then
    cp "$first.ped" truth.ped
    awk -v M="$M" 'BEGIN { for (m = 1; m <= M; m++) printf "1 1_%d 0 %d\n", m, m }' > truth.map
fi
fit truth --ped truth
runs+=("true genotypes:truth.3.Q:truth.3.log:truth.cpu")
python3 "$here/q_rmse.py" "$first.Q.true" "${runs[@]}"
