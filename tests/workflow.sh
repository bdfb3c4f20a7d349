#!/usr/bin/env bash
# The workflow (workflow/Snakefile) on the bundled example, as a user runs
# it: snakemake --cores 2 in an empty folder, then the files it declares.
# Usage: workflow.sh SOURCE_DIR TARNIX
set -euo pipefail
src=$1 tarnix=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
snakemake --cores 2 --quiet --snakefile "$src/workflow/Snakefile" --directory "$work" \
    --config bfile="$src/example/demo" name=demo ks=2-3 cv=2 reps=2 labels="$src/example/demo.labels" \
    tarnix="$tarnix" >"$work/snakemake.out" 2>&1 || { cat "$work/snakemake.out"; exit 1; }
r=$work/results
for k in 2 3; do
    [ "$(wc -l <"$r/demo.$k.Q")" -eq 100 ] || { echo "demo.$k.Q: not 100 rows"; exit 1; }
    [ "$(awk '{print NF}' "$r/demo.$k.Q" | sort -u)" = "$k" ] || { echo "demo.$k.Q: not $k columns"; exit 1; }
done
grep -q -- "--maf 0.01 --geno 0.05 --mind 0.1 --cv 2" "$r/demo.log" || { echo "the filters and --cv did not reach tarnix"; exit 1; }
grep -q '^threads: 2$' "$r/demo.log" || { echo "snakemake's threads did not reach tarnix"; exit 1; }
grep -Eq '^best K by cross-validation: [23]$' "$r/demo.best_K.txt" || { cat "$r/demo.best_K.txt"; exit 1; }
[ -s "$r/demo.report.html" ]
# A second run has nothing to do: every output is declared and up to date.
snakemake --cores 2 --snakefile "$src/workflow/Snakefile" --directory "$work" --config bfile="$src/example/demo" \
    name=demo ks=2-3 cv=2 reps=2 labels="$src/example/demo.labels" tarnix="$tarnix" -n 2>&1 | grep -q "Nothing to be done" \
    || { echo "a second run would redo work"; exit 1; }
# A PLINK 2 set in the .bed's place: the rule reads it with --pfile.
plink2 --bfile "$src/example/demo" --make-pgen vzs --threads 1 --out "$work/demo2" >/dev/null
plan=$(snakemake --cores 2 --snakefile "$src/workflow/Snakefile" --directory "$work" --config pfile="$work/demo2" \
    name=demo2 ks=2 cv=0 reps=1 tarnix="$tarnix" -n -p 2>&1)
grep -q -- "--pfile $work/demo2 --K 2" <<<"$plan" && grep -q -- "demo2.pvar.zst" <<<"$plan" \
    || { echo "the workflow did not hand the PLINK 2 set to tarnix"; echo "$plan"; exit 1; }
echo "workflow: the example ran through the Snakefile"
