#!/usr/bin/env python3
"""The simulator's true P (frequencies of allele "2") as the frequencies of
each marker's A2 in a tarnix-sim .ped as tarnix reads it: A2 is the more
frequent allele among the calls, on a tie the allele met first (individuals
in order, first token before second). Prints the rows of the turned P.

    p_true_for_ped.py PREFIX.ped PREFIX.P.true > PREFIX.P.a2
"""
import sys

ped, ptrue = sys.argv[1], sys.argv[2]
count2 = None
first = None
n = 0
with open(ped) as f:
    for line in f:
        tok = line.split()[6:]
        if count2 is None:
            m = len(tok) // 2
            count2, first = [0] * m, [None] * m
        for j in range(len(count2)):
            a, b = tok[2 * j], tok[2 * j + 1]
            for t in (a, b):
                if t == "0":
                    continue
                if first[j] is None:
                    first[j] = t
            count2[j] += (a == "2") + (b == "2")
        n += 1
out = []
with open(ptrue) as f:
    for j, line in enumerate(f):
        p = [float(x) for x in line.split()]
        c2, c1 = count2[j], 2 * n - count2[j]
        a2_is_2 = c2 > c1 or (c2 == c1 and first[j] == "2")
        out.append(" ".join(f"{x:.6f}" if a2_is_2 else f"{1 - x:.6f}" for x in p))
sys.stdout.write("\n".join(out) + "\n")
