// The GL store: exact indicator and flat triples, rejection of unusable
// triples, the hard-call builder, and the measured log-likelihood error of
// the stored precision (against a linear 16-bit code as the alternative).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "engine_data.h"
#include "gl_store.h"

using namespace tarnix;

namespace {

// The model's term, of a triple l.
double mixture(const double l[3], double h)
{
    return l[0] * (1 - h) * (1 - h) + 2 * l[1] * h * (1 - h) + l[2] * h * h;
}

// The stored form, of the weights w = (l0, 2 l1, l2) / max.
double weighted(const double w[3], double h)
{
    return w[0] * (1 - h) * (1 - h) + w[1] * h * (1 - h) + w[2] * h * h;
}

// Per-read likelihoods of the read model, multiplied over a
// Poisson(depth) number of reads from genotype g (copies of A2).
void simulated_gl(std::mt19937_64 &rng, double depth, double err, int g, double l[3])
{
    std::poisson_distribution<int> reads(depth);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    double ln[3] = {0, 0, 0};
    const int n = reads(rng);
    for (int r = 0; r < n; r++) {
        // Read base: 1 for A2, 0 for A1, 2 for a third base.
        int base = u(rng) < g / 2.0 ? 1 : 0;
        if (u(rng) < err) base = u(rng) < 1.0 / 3.0 ? 1 - base : 2;
        for (int G = 0; G < 3; G++) {
            const bool hom_match = (G == 0 && base == 0) || (G == 2 && base == 1);
            const bool het_contains = G == 1 && base != 2;
            ln[G] += hom_match ? std::log(1 - err) : het_contains ? std::log((1 - err) / 2 + err / 6) : std::log(err / 3);
        }
    }
    const double top = std::max({ln[0], ln[1], ln[2]});
    const double s = std::exp(ln[0] - top) + std::exp(ln[1] - top) + std::exp(ln[2] - top);
    for (int G = 0; G < 3; G++) l[G] = std::exp(ln[G] - top) / s;
}

// The alternative: two 16-bit linear values of the normalised triple, the
// third implied.
void linear16(const double l[3], double out[3])
{
    out[0] = std::nearbyint(l[0] * 65535) / 65535;
    out[1] = std::nearbyint(l[1] * 65535) / 65535;
    out[2] = std::max(0.0, 1.0 - out[0] - out[1]);
}

}  // namespace

TEST(GlStore, IndicatorAndFlatTriplesAreExact)
{
    double out[3];
    decode_gl(encode_gl(1, 0, 0), out);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[2], 0.0);
    decode_gl(encode_gl(0, 3, 0), out);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 1.0);
    EXPECT_EQ(out[2], 0.0);
    decode_gl(encode_gl(0, 0, 0.5), out);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[2], 1.0);
    EXPECT_EQ(encode_gl(0.2, 0.2, 0.2), kGlFlat);
    decode_gl(kGlFlat, out);
    EXPECT_EQ(out[0], 0.5);
    EXPECT_EQ(out[1], 1.0);
    EXPECT_EQ(out[2], 0.5);
    // Equal weights that are not a flat triple get a word of their own.
    EXPECT_NE(encode_gl(1, 0.5, 1), kGlFlat);
    decode_gl(encode_gl(1, 0.5, 1), out);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], 1.0);
    EXPECT_EQ(out[2], 1.0);
    EXPECT_TRUE(gl_is_flat(encode_gl(7, 7, 7)));
    EXPECT_FALSE(gl_is_flat(encode_gl(7, 7, 6)));
}

TEST(GlStore, DecodesWithinHalfAStep)
{
    const double tol = std::exp(kGlLogStep / 2) - 1 + 1e-12;
    const double cases[][3] = {{0.5, 0.3, 0.2}, {1e-3, 0.9, 1e-7}, {1e-12, 1e-15, 2e-12}, {0.1, 0.1, 0.9},
                               {0.3, 0.3, 0.1}, {1e-30, 1, 1e-19}};
    for (const auto &l : cases) {
        double out[3];
        decode_gl(encode_gl(l[0], l[1], l[2]), out);
        const double w[3] = {l[0], 2 * l[1], l[2]};
        const double top = std::max({w[0], w[1], w[2]});
        for (int g = 0; g < 3; g++) {
            const double want = w[g] / top;
            if (want < std::exp(-kGlLogRange - kGlLogStep)) {
                EXPECT_EQ(out[g], 0.0);
            } else {
                EXPECT_NEAR(out[g] / want, 1.0, tol) << l[0] << " " << l[1] << " " << l[2] << " g " << g;
            }
        }
    }
}

TEST(GlStore, RejectsUnusableTriples)
{
    EXPECT_THROW(encode_gl(0, 0, 0), std::invalid_argument);
    EXPECT_THROW(encode_gl(-1, 1, 1), std::invalid_argument);
    EXPECT_THROW(encode_gl(NAN, 1, 1), std::invalid_argument);
    EXPECT_THROW(encode_gl(INFINITY, 1, 1), std::invalid_argument);
}

TEST(GlStore, WriterAndReader)
{
    std::vector<Individual> inds(3);
    std::vector<Marker> marks(2);
    GlStore s(inds, marks);
    EXPECT_EQ(s.likelihoods.words().size(), 6u);
    for (size_t j = 0; j < 2; j++)
        for (size_t i = 0; i < 3; i++) EXPECT_TRUE(s.is_flat(j, i));
    s.set(1, 2, 2.0, 6.0, 2.0);
    EXPECT_FALSE(s.is_flat(1, 2));
    double p[3];
    s.decode(1, 2, p);
    EXPECT_NEAR(p[0], 0.2, 1e-3);
    EXPECT_NEAR(p[1], 0.6, 1e-3);
    EXPECT_NEAR(p[0] + p[1] + p[2], 1.0, 1e-15);
    s.weights(1, 2, p);
    EXPECT_EQ(p[1], 1.0);
    EXPECT_NEAR(p[0], 1.0 / 6, 1e-3);
    s.set_flat(1, 2);
    EXPECT_TRUE(s.is_flat(1, 2));
    EXPECT_EQ(s.row(1)[2], kGlFlat);
}

TEST(GlStore, FromGenotypesGivesIndicators)
{
    SimSettings st;
    st.individuals = 37;
    st.markers = 50;
    st.missing = 0.1;
    const GenotypeStore g = sim_store(st, nullptr);
    const GlStore s = gl_from_genotypes(g);
    EXPECT_EQ(s.individuals, g.individuals);
    EXPECT_EQ(s.markers, g.markers);
    for (size_t j = 0; j < s.n_markers(); j++)
        for (size_t i = 0; i < s.n_individuals(); i++) {
            const int c = second_allele_copies(g.genotypes.get(j, i));
            double l[3];
            s.weights(j, i, l);
            if (c < 0) {
                EXPECT_TRUE(s.is_flat(j, i));
                continue;
            }
            for (int G = 0; G < 3; G++) EXPECT_EQ(l[G], G == c ? 1.0 : 0.0);
        }
}

// The largest error in ln(l0 (1-h)^2 + 2 l1 h (1-h) + l2 h^2) the storage
// causes, over simulated GLs at 0.5-20x (error 0.01) and frequencies from
// the engine's bound 1e-5 to 1 - 1e-5. The log code is held to its bound;
// the linear 16-bit code is measured beside it (printed) for the docs.
TEST(GlStore, MeasuredLogLikelihoodError)
{
    std::mt19937_64 rng(23);
    std::vector<double> hs;
    for (double e = 1e-5; e < 0.5; e *= 3.0) {
        hs.push_back(e);
        hs.push_back(1 - e);
    }
    hs.push_back(0.5);
    double worst_log = 0, worst_lin = 0, sum_log = 0, sum_lin = 0;
    size_t n = 0;
    for (double depth : {0.5, 1.0, 2.0, 4.0, 8.0, 20.0})
        for (int rep = 0; rep < 3000; rep++) {
            double l[3], stored[3], lin[3];
            simulated_gl(rng, depth, 0.01, rep % 3, l);
            decode_gl(encode_gl(l[0], l[1], l[2]), stored);
            const double top = std::max({l[0], 2 * l[1], l[2]});
            linear16(l, lin);
            for (double h : hs) {
                const double want = std::log(mixture(l, h) / top);
                const double e_log = std::fabs(std::log(weighted(stored, h)) - want);
                const double e_lin = std::fabs(std::log(mixture(lin, h) / (lin[0] + lin[1] + lin[2])) -
                                               std::log(mixture(l, h) / (l[0] + l[1] + l[2])));
                worst_log = std::max(worst_log, e_log);
                worst_lin = std::max(worst_lin, std::isfinite(e_lin) ? e_lin : 1e300);
                sum_log += e_log;
                sum_lin += std::isfinite(e_lin) ? e_lin : 0;
                n++;
            }
        }
    std::printf("GL storage, |error| in ln L per entry over %zu: log code max %.3g mean %.3g; "
                "linear 16-bit max %.3g mean %.3g\n",
                n, worst_log, sum_log / n, worst_lin, sum_lin / n);
    EXPECT_LE(worst_log, std::exp(kGlLogStep / 2) - 1 + 1e-9);
    EXPECT_GT(worst_lin, worst_log);
}
