#!/usr/bin/env bash
# Accuracy of admixture from genotype likelihoods at low depth: tarnix-sim
# sets (default 200 individuals x 50,000 markers, K = 3, Fst 0.1, seed 7)
# with reads simulated at each depth (default 1, 2 and 4, error rate 0.01),
# fitted from
#   - the GLs (the Beagle file, --beagle),
#   - the GLs of the VCF (--vcf --gl GL; the same likelihoods as floats;
#     left out with VCFGL=0),
#   - the genotypes called at the most likely GL (the VCF's GT, --vcf),
#   - the true genotypes (the .ped; the same at every depth, fitted once),
# each compared with the true Q (RMSE after the best matching of components,
# and the mean sum of squares of a Q row, which shows whether a fit pulls
# individuals toward or away from the corners). With PROJECT=1 the GLs, the
# calls and the true genotypes are also fitted with P fixed at the truth
# (--project), which leaves out the error of estimating P.
# The reads come from a stream of their own, so every depth of a seed has
# the same genotypes and truth. SEEDS="7 8 9" repeats everything per seed
# (in OUTDIR/sSEED). Needs python3.
#
# Usage: [SEEDS=...] [VCFGL=0] [PROJECT=1] bench/gl_accuracy.sh BUILD_DIR [OUTDIR] [I M] [DEPTHS...]
set -euo pipefail
build=$(realpath "${1:?usage: gl_accuracy.sh BUILD_DIR [OUTDIR] [I M] [DEPTHS...]}")
out=${2:-${TMPDIR:-/tmp}/tarnix-data/gl-accuracy}
I=${3:-200} M=${4:-50000}
shift $(( $# < 4 ? $# : 4 ))
depths=("$@")
[ ${#depths[@]} -gt 0 ] || depths=(1 2 4)
seeds=(${SEEDS:-7})
vcfgl=${VCFGL:-1}
project=${PROJECT:-0}
here=$(cd "$(dirname "$0")" && pwd)
fit() {  # $1 = name, then the input flags
    local name=$1
    shift
    /usr/bin/time -f "%U" -o "$name.cpu" "$build/tarnix" "$@" --K 3 --seed 1 --threads 2 --out "$name" > /dev/null
}
for seed in "${seeds[@]}"; do
    dir=$out
    [ ${#seeds[@]} -eq 1 ] || dir=$out/s$seed
    mkdir -p "$dir"
    cd "$dir"
    runs=()
    for d in "${depths[@]}"; do
        if [ ! -s "d$d.vcf.gz" ]; then
            "$build/tarnix-sim" --individuals "$I" --markers "$M" --populations 3 --fst 0.1 --seed "$seed" \
                --depth "$d" --error 0.01 --gl-out beagle,vcf --out "d$d" > /dev/null
        fi
        fit "gl_$d" --beagle "d$d.beagle.gz"
        runs+=("GLs (Beagle) ${d}x:gl_$d.3.Q:gl_$d.3.log:gl_$d.cpu")
        if [ "$vcfgl" = 1 ]; then
            fit "vcfgl_$d" --vcf "d$d.vcf.gz" --gl GL
            runs+=("GLs (VCF GL) ${d}x:vcfgl_$d.3.Q:vcfgl_$d.3.log:vcfgl_$d.cpu")
        fi
        fit "called_$d" --vcf "d$d.vcf.gz"
        runs+=("called genotypes ${d}x:called_$d.3.Q:called_$d.3.log:called_$d.cpu")
        if [ "$project" = 1 ]; then
            fit "pgl_$d" --beagle "d$d.beagle.gz" --project "d$d.P.true"
            fit "pcalled_$d" --vcf "d$d.vcf.gz" --project "d$d.P.true"
            runs+=("GLs, P true ${d}x:pgl_$d.3.Q:pgl_$d.3.log:pgl_$d.cpu"
                   "called, P true ${d}x:pcalled_$d.3.Q:pcalled_$d.3.log:pcalled_$d.cpu")
        fi
    done
    first=d${depths[0]}
    if [ ! -s truth.ped ]; then
        cp "$first.ped" truth.ped
        awk -v M="$M" 'BEGIN { for (m = 1; m <= M; m++) printf "1 1_%d 0 %d\n", m, m }' > truth.map
    fi
    fit truth --ped truth
    runs+=("true genotypes:truth.3.Q:truth.3.log:truth.cpu")
    if [ "$project" = 1 ]; then
        # The .ped's A2 is the more frequent allele (plink's rule), not
        # always allele "2": the true P turned to A2's frequency.
        [ -s truth.P.a2 ] || python3 "$here/p_true_for_ped.py" truth.ped "$first.P.true" > truth.P.a2
        fit ptruth --ped truth --project truth.P.a2
        runs+=("true genotypes, P true:ptruth.3.Q:ptruth.3.log:ptruth.cpu")
    fi
    [ ${#seeds[@]} -eq 1 ] || echo "seed $seed"
    python3 "$here/q_rmse.py" "$first.Q.true" "${runs[@]}"
    cd - > /dev/null
done
