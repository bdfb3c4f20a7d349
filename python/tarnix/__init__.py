"""Ancestry proportions (Q) and allele frequencies (P) of K populations from
SNP genotypes, by maximum likelihood.

    import tarnix
    data = tarnix.read_bed("study")          # study.bed/.bim/.fam, kept at 2 bits a genotype
                                             # (tarnix.read_pgen("study"): study.pgen/.pvar/.psam)
    r = tarnix.fit(data, 3, threads=2)       # r.Q: samples x 3, r.P: variants x 3
    runs = tarnix.analyse(data, [2, 3, 4], cv=5, reps=3)

Arrays work too: tarnix.fit(G, 3) with G a samples x variants int8 array of
copies of the second allele (-1 missing) or a float array (NaN missing).
"""

from ._tarnix import FitResult, Genotypes, analyse, fit, from_array, read_bed, read_pgen

__all__ = ["FitResult", "Genotypes", "analyse", "fit", "from_array", "read_bed", "read_pgen"]
