#!/usr/bin/env bash
# Rebuilds example/demo.bed/.bim/.fam from example/demo.ped (run once; the
# results are committed, so `make demo` needs no PLINK). PLINK cannot hold a
# genotype with one allele missing, so those (2,398 of the 200,000) become
# fully missing first; the map puts the 2,000 markers on chromosome 1, 1 kb
# apart. PLINK takes the minor allele as A1, so P counts the major (A2).
set -euo pipefail
cd "$(dirname "$0")/../example"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
awk '{printf "%s %s %s %s %s %s", $1, $2, $3, $4, $5, $6
      for (i = 7; i < NF; i += 2) { a = $i; b = $(i + 1); if (a == "0" || b == "0") { a = "0"; b = "0" }
                                    printf " %s %s", a, b }
      printf "\n"}' demo.ped > "$tmp/demo.ped"
awk 'NR == 1 { for (i = 1; i <= (NF - 6) / 2; i++) print 1, "snp" i, 0, i * 1000; exit }' demo.ped > "$tmp/demo.map"
plink1.9 --ped "$tmp/demo.ped" --map "$tmp/demo.map" --make-bed --allow-no-sex --out "$tmp/demo" >/dev/null
cp "$tmp/demo.bed" "$tmp/demo.bim" "$tmp/demo.fam" .
