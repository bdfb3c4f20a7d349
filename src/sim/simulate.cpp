// The model and the row sampler of tarnix-sim.
#include "simulate.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include <gsl/gsl_randist.h>

// Checks a run's settings, then draws its data from one random stream, where the order of calls
// decides the result. simulate makes the generator, lets draw_truth fill P and Q, and hands both
// to a RowSampler that reads them for each row. A row's genotypes are drawn first and masked
// after, and the masking consults the per-marker counts left by the rows before it, so rows must
// come in order. The settings check returns the first problem it meets.
std::string check_settings(const SimSettings &s)
{
    if (s.individuals < 1 || s.individuals > SIM_MAX_COUNT) return "--individuals must be between 1 and 2147483647";
    if (s.markers < 1 || s.markers > SIM_MAX_COUNT) return "--markers must be between 1 and 2147483647";
    if (s.populations < 1) return "--populations must be at least 1";
    // Written as negated ranges so that NaN fails too.
    if (!(s.fst > 0.0 && s.fst < 1.0)) return "--fst must lie strictly between 0 and 1";
    if (!(s.alpha > 0.0 && std::isfinite(s.alpha))) return "--alpha must be a positive number";
    if (s.unadmixed < 0) return "--unadmixed must not be negative";
    // Dividing avoids the overflow that unadmixed * populations could hit, and the populations
    // check above rules out a zero divisor. With 100 individuals and 3 populations the limit is
    // 33, since 3 * 33 = 99 still fits.
    if (s.unadmixed > s.individuals / s.populations)
        return "--unadmixed times --populations must not exceed --individuals";
    if (!(s.missing >= 0.0 && s.missing <= 1.0)) return "--missing must lie between 0 and 1";
    if (!(s.half_missing >= 0.0 && s.half_missing <= 1.0)) return "--half-missing must lie between 0 and 1";
    if (s.missing + s.half_missing > 1.0) return "--missing plus --half-missing must not exceed 1";
    if (s.seed > 4294967295u) return "--seed must be between 0 and 4294967295";
    const bool gl = s.gl_beagle || s.gl_vcf;
    if (!(s.depth >= 0.0 && std::isfinite(s.depth))) return "--depth must be a number of at least 0";
    if (!(s.depth_sd >= 0.0 && std::isfinite(s.depth_sd))) return "--depth-sd must be a number of at least 0";
    if (!(s.error > 0.0 && s.error < 0.75)) return "--error must lie strictly between 0 and 0.75";
    if (gl && !(s.depth > 0.0)) return "--gl-out needs a --depth above 0";
    if (!gl && (s.depth > 0.0 || s.depth_sd > 0.0)) return "--depth and --depth-sd need --gl-out beagle or vcf";
    // Missing likelihoods come from sites without reads; masked genotypes
    // would leave the .ped and the likelihoods on different data.
    if (gl && (s.missing > 0.0 || s.half_missing > 0.0)) return "--missing and --half-missing cannot be combined with --gl-out";
    return "";
}

gsl_rng *sim_rng(const SimSettings &s)
{
    gsl_rng *r = gsl_rng_alloc(gsl_rng_mt19937);
    if (r == nullptr) throw std::bad_alloc();
    gsl_rng_set(r, static_cast<unsigned long>(s.seed));
    return r;
}

SimTruth draw_truth(const SimSettings &s, gsl_rng *r)
{
    SimTruth t;
    t.K = s.populations;
    t.I = s.individuals;
    t.M = s.markers;
    const size_t K = static_cast<size_t>(t.K), I = static_cast<size_t>(t.I), M = static_cast<size_t>(t.M);
    // The largest first, so that sizes beyond reach fail before any work.
    t.P.resize(K * M);
    t.Q.assign(K * I, 0.0);
    t.ancestral.resize(M);
    t.pop.assign(I, -1);

    // The two beta shapes add up to this scale, giving mean p and variance F p (1 - p). For F =
    // 0.1 the scale is 9, so p = 0.5 draws from beta(4.5, 4.5) with variance 0.025.
    const double F = s.fst, scale = (1.0 - F) / F;
    for (size_t m = 0; m < M; m++) {
        double p = 0.05 + 0.9 * gsl_rng_uniform(r);
        t.ancestral[m] = p;
        for (size_t k = 0; k < K; k++) t.P[k * M + m] = gsl_ran_beta(r, p * scale, (1.0 - p) * scale);
    }

    const size_t U = static_cast<size_t>(s.unadmixed);
    std::vector<double> alpha(K, s.alpha), theta(K);
    for (size_t i = 0; i < I; i++) {
        // With U = 0 this is false for every i, so i / U never divides by zero. With U = 2 and K =
        // 3, individuals 0 to 5 are unadmixed and i = 5 lands in population 2.
        if (i < U * K) {
            t.pop[i] = static_cast<int32_t>(i / U);
            t.Q[(i / U) * I + i] = 1.0;
            continue;
        }
        gsl_ran_dirichlet(r, K, alpha.data(), theta.data());
        for (size_t k = 0; k < K; k++) t.Q[k * I + i] = theta[k];
    }
    return t;
}

int32_t row_need(int64_t M) { return M < 10 ? static_cast<int32_t>(M) : 10; }
int32_t col_need(int64_t I) { return I < 10 ? static_cast<int32_t>(I) : 10; }

RowSampler::RowSampler(const SimSettings &s, const SimTruth &truth, gsl_rng *r)
    : s_(s), t_(truth), r_(r), colcount_(static_cast<size_t>(truth.M), 0),
      full_(2 * static_cast<size_t>(truth.M)),
      cum_(static_cast<size_t>(truth.K))
{
}

void RowSampler::draw_genotypes(std::vector<char> &a)
{
    const int32_t K = t_.K;
    const int64_t M = t_.M;
    double run = 0.0;
    int32_t last = 0;  // the last population with weight: catches u beyond a sum rounded below 1
    for (int32_t k = 0; k < K; k++) {
        double q = t_.q(k, row_);
        run += q;
        cum_[static_cast<size_t>(k)] = run;
        if (q > 0.0) last = k;
    }
    const double *P = t_.P.data();
    for (int64_t m = 0; m < M; m++) {
        // Each copy picks its own population, so one genotype can mix ancestries. With Q = (0.2,
        // 0.5, 0.3) the sums are 0.2, 0.7, 1, and u = 0.6 picks k = 1.
        for (int64_t c = 0; c < 2; c++) {
            double u = gsl_rng_uniform(r_);
            int32_t k = 0;
            while (k < last && !(u < cum_[static_cast<size_t>(k)])) k++;
            double f = P[static_cast<size_t>(k) * static_cast<size_t>(M) + static_cast<size_t>(m)];
            a[static_cast<size_t>(2 * m + c)] = gsl_rng_uniform(r_) < f ? '2' : '1';
        }
    }
}

// Masks `full` into `out`; true when the row has the alleles it needs. The
// marker rule always applies, the row rule only on the last try.
bool RowSampler::mask(const std::vector<char> &full, std::vector<char> &out, bool last_try)
{
    const int64_t M = t_.M, I = t_.I;
    const int64_t rows_after = I - 1 - row_;
    const int64_t rneed = row_need(M), cneed = col_need(I);
    const double miss = s_.missing, either = s_.missing + s_.half_missing;
    int64_t count = 0, forced = 0;
    for (int64_t m = 0; m < M; m++) {
        const size_t a = static_cast<size_t>(2 * m);
        int64_t keep = 2, lost = 0;  // alleles kept; the copy lost when keep == 1
        double v = gsl_rng_uniform(r_);
        if (v < miss) {
            keep = 0;
        } else if (v < either) {
            keep = 1;
            lost = gsl_rng_uniform(r_) < 0.5 ? 0 : 1;
        }
        // Alleles this marker must get from this row even if all later rows keep both copies; zero
        // or less means no demand. With cneed 10, 7 counted and one row to come, need is 10 - 7 -
        // 2 = 1.
        int64_t need = cneed - colcount_[static_cast<size_t>(m)] - 2 * rows_after;
        // The same reckoning along the row. With M = 20 and nothing kept yet, m = 14 gives 10 - 0
        // - 10 = 0, but m = 15 gives 2, so both copies stay from there on.
        if (last_try) need = std::max(need, rneed - count - 2 * (M - 1 - m));
        if (keep < need) {
            if (keep == 0) lost = 1;  // a forced half keeps the first copy
            keep = std::min<int64_t>(need, 2);
            forced++;
        }
        // Copying from the unmasked row on each try undoes what an earlier try blanked in the same
        // buffer.
        out[a] = full[a];
        out[a + 1] = full[a + 1];
        if (keep == 0) out[a] = out[a + 1] = '0';
        if (keep == 1) out[a + static_cast<size_t>(lost)] = '0';
        count += keep;
    }
    // Overwritten by each try, so next adds up only the forced genotypes of the try it accepts.
    forced_try_ = forced;
    return count >= rneed;
}

void RowSampler::next(std::vector<char> &alleles)
{
    const int64_t M = t_.M;
    alleles.resize(2 * static_cast<size_t>(M));
    // Without masking no uniform is spent on it and the marker counts stay unused, since no allele
    // can be lost.
    if (s_.missing == 0.0 && s_.half_missing == 0.0) {
        draw_genotypes(alleles);
        row_++;
        return;
    }
    draw_genotypes(full_);
    // With everything missing no try can pass: go straight to the last one.
    int32_t tries = s_.missing >= 1.0 ? 0 : SIM_MASK_TRIES;
    // Tries 0 to 99 may fail and be redrawn; try 100 is the last and ends the loop whatever mask
    // returns.
    for (int32_t t = 0;; t++)
        if (mask(full_, alleles, t == tries) || t == tries) break;
    if (forced_try_ > 0) {
        forced_genotypes_ += forced_try_;
        forced_individuals_++;
    }
    const int32_t cneed = col_need(t_.I);
    for (int64_t m = 0; m < M; m++) {
        const size_t a = static_cast<size_t>(2 * m);
        int32_t &c = colcount_[static_cast<size_t>(m)];
        // Counted only once the row is settled, so rejected tries leave no trace. The cap loses
        // nothing, as a marker at cneed demands no more: 9 + 2 becomes 10.
        c = std::min(cneed, c + (alleles[a] != '0') + (alleles[a + 1] != '0'));
    }
    // Advanced last, because drawing and masking both use row_ as the current individual.
    row_++;
}

SimData simulate(const SimSettings &s)
{
    SimData d;
    std::unique_ptr<gsl_rng, void (*)(gsl_rng *)> rng(sim_rng(s), gsl_rng_free);
    gsl_rng *r = rng.get();
    d.truth = draw_truth(s, r);
    // The sampler keeps a reference to d.truth, which must therefore stay in place and unchanged
    // while rows are drawn.
    RowSampler rows(s, d.truth, r);
    d.rows.resize(static_cast<size_t>(s.individuals));
    for (std::vector<char> &row : d.rows) rows.next(row);
    d.forced_genotypes = rows.forced_genotypes();
    d.forced_individuals = rows.forced_individuals();
    return d;
}
