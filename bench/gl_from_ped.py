#!/usr/bin/env python3
"""Genotype likelihoods for a tarnix-sim .ped: the tests' read model.

    gl_from_ped.py PREFIX DEPTH SEED

reads PREFIX.ped (alleles 1/2, 0 missing) and writes PREFIX.map and
PREFIX.beagle.gz. Each individual-site gets Poisson(DEPTH) reads, each read
carries allele "2" with probability (copies of 2) / 2 and is misread with
probability 0.01 (a third of the time as the other allele, else as a third
base); an individual-site without reads, or with a missing genotype, is
flat. Allele 1 is A1 (Beagle's allele1), so l0 is the 1/1 genotype's.
"""
import gzip
import math
import random
import sys

prefix, depth, seed = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
rng = random.Random(seed)
err = 0.01
l_hom, l_het, l_bad = math.log(1 - err), math.log((1 - err) / 2 + err / 6), math.log(err / 3)

rows = []
with open(prefix + ".ped") as f:
    for line in f:
        rows.append(line.split()[6:])
n_ind, n_mark = len(rows), len(rows[0]) // 2


def poisson(lam):
    # Knuth's method: fine for the small depths of this model.
    L, k, p = math.exp(-lam), 0, 1.0
    while True:
        p *= rng.random()
        if p <= L:
            return k
        k += 1


with open(prefix + ".map", "w") as f:
    for j in range(n_mark):
        f.write(f"1 m{j + 1} 0 {j + 1}\n")

with gzip.open(prefix + ".beagle.gz", "wt", compresslevel=3) as out:
    out.write("marker allele1 allele2 " + " ".join(f"IND{i + 1} IND{i + 1} IND{i + 1}" for i in range(n_ind)) + "\n")
    for j in range(n_mark):
        fields = [f"1_{j + 1}", "0", "1"]
        for i in range(n_ind):
            a, b = rows[i][2 * j], rows[i][2 * j + 1]
            n = poisson(depth)
            if a == "0" or b == "0" or n == 0:
                fields.append("0.333333 0.333333 0.333333")
                continue
            c = (a == "2") + (b == "2")
            ln = [0.0, 0.0, 0.0]
            for _ in range(n):
                base = 1 if rng.random() < c / 2 else 0
                if rng.random() < err:
                    base = 1 - base if rng.random() < 1 / 3 else 2
                ln[0] += l_hom if base == 0 else l_bad
                ln[2] += l_hom if base == 1 else l_bad
                ln[1] += l_het if base != 2 else l_bad
            top = max(ln)
            v = [math.exp(x - top) for x in ln]
            s = sum(v)
            fields.append(" ".join(f"{x / s:.6g}" for x in v))
        out.write(" ".join(fields) + "\n")
