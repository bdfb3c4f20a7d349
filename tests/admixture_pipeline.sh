#!/usr/bin/env bash
# Scripts written for ADMIXTURE, run as they are with tarnix in its place:
# the manual's cross-validation loop, a supervised run with FILE.pop beside
# the input, and a projection from FILE.K.P.in.
#
# Usage: admixture_pipeline.sh TARNIX_BINARY EXAMPLE_DIR (the bundled
# example: 100 individuals, 2000 markers, three source populations)
set -euo pipefail
bin=$(cd "$(dirname "$1")" && pwd)
data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$data"/demo.bed "$data"/demo.bim "$data"/demo.fam "$work"/
cd "$work"
ln -s "$bin/$(basename "$1")" admixture-like
PATH="$work:$PATH"
fail() { echo "FAIL: $*" >&2; exit 1; }

# The loop as the ADMIXTURE manual writes it, the program's name changed.
for K in 1 2 3 4 5; do admixture-like --cv demo.bed $K -j2 | tee log${K}.out >/dev/null; done
cv=$(grep -h CV log*.out)
echo "$cv"
[ "$(echo "$cv" | wc -l)" -eq 5 ] || fail "expected 5 CV lines, got: $cv"
for K in 1 2 3 4 5; do
    grep -Eq "^CV error \(K=$K\): [0-9]+\.[0-9]+$" log$K.out || fail "no CV error line for K=$K"
    grep -Eq "^Loglikelihood: -[0-9]+\.[0-9]+$" log$K.out || fail "no Loglikelihood line for K=$K"
    for f in demo.$K.Q demo.$K.P; do [ -s "$f" ] || fail "$f missing"; done
done
# The lowest CV error is at K = 3, the simulation's.
best=$(grep -h "CV error" log*.out | sort -t: -k2 -g | head -1)
[[ $best == "CV error (K=3):"* ]] || fail "lowest CV error not at K=3: $best"

# Supervised: FILE.pop beside FILE.bed, the unadmixed named, the others '-'.
awk '{print ($3 == "admixed") ? "-" : $3}' "$data"/demo.labels > demo.pop
admixture-like --supervised demo.bed 3 -j2 > sup.out || fail "supervised run failed"
grep -q "supervised: demo.pop: pop1=component 1" sup.out || fail "demo.pop not read"

# Projection: FILE.K.P.in from the K = 3 run; P stays as given.
cp demo.3.P demo.3.P.in
cp demo.3.Q unsupervised.3.Q
admixture-like -P demo.bed 3 -j2 > proj.out || fail "projection failed"
cmp -s demo.3.P demo.3.P.in || fail "the projected run's P differs from FILE.K.P.in"
echo "ok"
