#!/usr/bin/env python3
"""Prints, per run, the RMSE of its Q against the true Q after the best
matching of components, the mean sum of squares of its Q rows (against the
truth's in the heading: above it, the fit pulls individuals toward the
corners), its log-likelihood (from a tarnix log) and CPU seconds.
Arguments: TRUE_Q then NAME:Q_FILE:LOG_FILE:CPU_FILE per run."""
import itertools
import math
import sys


def matrix(path):
    with open(path) as f:
        return [[float(x) for x in line.split()] for line in f if line.strip()]


def rmse(q, truth):
    k = len(truth[0])
    best = math.inf
    for perm in itertools.permutations(range(k)):
        s = sum((q[i][perm[c]] - truth[i][c]) ** 2 for i in range(len(truth)) for c in range(k))
        best = min(best, math.sqrt(s / (len(truth) * k)))
    return best


def purity(q):
    return sum(sum(x * x for x in row) for row in q) / len(q)


def loglik(log):
    with open(log) as f:
        for line in f:
            if line.startswith("final log-likelihood:"):
                return float(line.split()[2])
    return math.nan


truth = matrix(sys.argv[1])
print(f"| run | Q RMSE | mean sum q^2 (truth {purity(truth):.4f}) | log-likelihood | CPU s |")
print("|---|---|---|---|---|")
for spec in sys.argv[2:]:
    name, qf, logf, cpuf = spec.split(":")
    with open(cpuf) as f:
        cpu = float(f.read().split()[-1])
    q = matrix(qf)
    print(f"| {name} | {rmse(q, truth):.5f} | {purity(q):.4f} | {loglik(logf):,.2f} | {cpu:.1f} |")
