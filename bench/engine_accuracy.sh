#!/usr/bin/env bash
# Accuracy against the classic run on data with known truth: a tarnix-sim
# set (default 2,000 individuals x 20,000 markers, K = 4, Fst 0.05, 25
# unadmixed individuals per population), fitted unsupervised and supervised
# (the unadmixed individuals as references) by the classic run (its
# parameter file as tarnix-sim writes it, MaxIter 1000) and by the engine.
# Both results are scored by one likelihood (the engine's, through
# --init-q/--init-p --max-iter 0) and compared with the true Q (RMSE after
# the best matching of components). Needs plink1.9 and python3.
#
# Usage: bench/engine_accuracy.sh BUILD_DIR [OUTDIR] [I M]
set -euo pipefail
build=$(realpath "${1:?usage: engine_accuracy.sh BUILD_DIR [OUTDIR] [I M]}")
out=${2:-${TMPDIR:-/tmp}/tarnix-data/accuracy}
I=${3:-2000} M=${4:-20000}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out" && cd "$out"
if [ ! -s acc.bed ]; then
    "$build/tarnix-sim" --individuals "$I" --markers "$M" --populations 4 --fst 0.05 --unadmixed 25 --seed 5 \
        --out acc > /dev/null
    awk -v M="$M" 'BEGIN { for (m = 1; m <= M; m++) printf "1 snp%d 0 %d\n", m, m * 1000 }' > acc.map
    plink1.9 --file acc --make-bed --out acc > /dev/null
    # .pop: the simulator's population of each unadmixed individual, '-' otherwise.
    awk '{ print (NF >= 3 && $3 != "" ? $3 : "-") }' acc.indiv > acc.pop
fi
run_classic() {  # $1 = name, $2 = IndividualFile; each run in a directory of its own
    mkdir -p "$1"
    ln -sf ../acc.ped "$1/acc.ped"
    [ "$2" = NONE ] || cp "$2" "$1/"
    sed -e "s/^IndividualFile.*/IndividualFile = $(basename "$2")/" acc.params > "$1/run.params"
    (cd "$1" && /usr/bin/time -f "%U" -o cpu "$build/tarnix" run.params > stdout 2>&1)
    # Final Q (after "FID IID :"); P of the PED's allele "2" turned into P
    # of the .bim's A2, for scoring.
    awk '{ s = ""; for (i = 4; i <= NF; i++) s = s (i > 4 ? " " : "") $i; print s }' "$1/acc_result.txt" > "$1/Q"
    awk 'NR == FNR { a2[FNR] = $6; next } { s = ""; for (i = 1; i <= NF; i++) s = s (i > 1 ? " " : "") (a2[FNR] == "2" ? $i : 1 - $i); print s }' \
        acc.bim "$1/cP.txt" > "$1/P"
    "$build/tarnix" --bfile acc --K 4 --init-q "$1/Q" --init-p "$1/P" --max-iter 0 --threads 2 --out "$1/scored" > /dev/null
}
run_classic classic NONE
run_classic classic_sup acc.indiv
/usr/bin/time -f "%U" -o engine.cpu "$build/tarnix" --bfile acc --K 4 --threads 2 --out engine > /dev/null
/usr/bin/time -f "%U" -o engine_sup.cpu "$build/tarnix" --bfile acc --K 4 --threads 2 --supervised acc.pop \
    --out engine_sup > /dev/null
python3 "$here/q_rmse.py" acc.Q.true \
    "classic unsupervised:classic/Q:classic/scored.4.log:classic/cpu" \
    "engine unsupervised:engine.4.Q:engine.4.log:engine.cpu" \
    "classic supervised:classic_sup/Q:classic_sup/scored.4.log:classic_sup/cpu" \
    "engine supervised:engine_sup.4.Q:engine_sup.4.log:engine_sup.cpu"
