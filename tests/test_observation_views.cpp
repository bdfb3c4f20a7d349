// Views of a store that the fit reads instead of copies: a cross-validation
// fold's masked rows and a bootstrap replicate's drawn rows. Each must hand
// the kernels exactly the bytes of the copy it replaces, in every block, so
// that a fit through it is the same bits as a fit of the copy.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "call_rows.h"
#include "cross_validation.h"
#include "engine_data.h"
#include "fit.h"
#include "hard_calls.h"

using namespace tarnix;

namespace {

GenotypeStore small_store(int64_t individuals, int64_t markers)
{
    SimSettings s;
    s.individuals = individuals;
    s.markers = markers;
    s.populations = 2;
    s.missing = 0.05;
    s.seed = 11;
    return sim_store(s, nullptr);
}

// Compares the view's rows [m0, m1) with rows m0.. of `want`, byte for byte.
void expect_rows(const CallRows &view, const PackedGenotypes &want, size_t m0, size_t m1)
{
    std::vector<uint8_t> scratch;
    const uint8_t *got = view.rows(m0, m1, &scratch);
    const size_t rb = view.row_bytes();
    ASSERT_EQ(rb, want.bytes_per_marker());
    for (size_t j = m0; j < m1; j++)
        ASSERT_EQ(std::memcmp(got + (j - m0) * rb, want.row(j), rb), 0) << "marker " << j;
}

GenotypeStore with_genotypes(const GenotypeStore &store, PackedGenotypes g)
{
    GenotypeStore s;
    s.individuals = store.individuals;
    s.markers = store.markers;
    s.genotypes = std::move(g);
    return s;
}

void expect_same_fit(const FitResult &a, const FitResult &b)
{
    EXPECT_EQ(a.Q, b.Q);
    EXPECT_EQ(a.P, b.P);
    EXPECT_EQ(a.loglik, b.loglik);
    EXPECT_EQ(a.iterations, b.iterations);
    EXPECT_EQ(a.kinds, b.kinds);
}

}  // namespace

TEST(ObservationViews, MaskedRowsAreTheMaskedCopysRowsInAnyWindow)
{
    // Row lengths with and without a partly used last byte; a store that
    // starts inside the whole data (a shard), so the fold rule sees the
    // whole-data marker index.
    struct Case {
        int64_t I;
        size_t first;
    } cases[] = {{5, 0}, {203, 0}, {64, 37}};
    for (const Case &c : cases) {
        const GenotypeStore store = small_store(c.I, 90);
        const PackedGenotypes &g = store.genotypes;
        for (int v = 0; v < 3; v++) {
            SCOPED_TRACE("I=" + std::to_string(c.I) + " first=" + std::to_string(c.first) + " fold " +
                         std::to_string(v));
            int64_t masked = 0;
            const PackedGenotypes copy = mask_fold(g, c.first, 99, 3, v, &masked);
            ASSERT_GT(masked, 0);
            const FoldMaskedRows view(g, c.first, 99, 3, v);
            EXPECT_EQ(view.n_markers(), g.n_markers());
            expect_rows(view, copy, 0, g.n_markers());
            expect_rows(view, copy, 17, 18);
            expect_rows(view, copy, 40, 89);
        }
    }
}

TEST(ObservationViews, PickedRowsAreTheDrawnRows)
{
    const GenotypeStore store = small_store(30, 20);
    const std::vector<size_t> pick = {19, 0, 0, 7, 19, 3};
    PackedGenotypes copy(30, pick.size());
    for (size_t j = 0; j < pick.size(); j++)
        std::memcpy(copy.row(j), store.genotypes.row(pick[j]), copy.bytes_per_marker());
    const PickedCallRows view(store.genotypes, pick);
    EXPECT_EQ(view.n_markers(), pick.size());
    expect_rows(view, copy, 0, pick.size());
    expect_rows(view, copy, 2, 5);
}

TEST(ObservationViews, FitsThroughViewsAreTheFitsOfTheCopies)
{
    // Small blocks so that a fit has many, and two thread counts: the views
    // build blocks in per-worker scratch, the copies are read in place.
    const GenotypeStore store = small_store(70, 400);
    const size_t M = store.genotypes.n_markers();
    FitOptions o = default_fit_options();
    o.K = 2;
    o.seed = 3;
    o.block_markers = 48;
    o.max_iter = 25;
    int64_t masked = 0;
    const GenotypeStore masked_copy = with_genotypes(store, mask_fold(store.genotypes, 0, 5, 4, 1, &masked));
    std::vector<size_t> pick(M);
    for (size_t j = 0; j < M; j++) pick[j] = (j * 7919 + 13) % M;
    PackedGenotypes drawn(store.genotypes.n_individuals(), M);
    for (size_t j = 0; j < M; j++)
        std::memcpy(drawn.row(j), store.genotypes.row(pick[j]), drawn.bytes_per_marker());
    const GenotypeStore drawn_copy = with_genotypes(store, std::move(drawn));

    const FoldMaskedRows fold_rows(store.genotypes, 0, 5, 4, 1);
    const PickedCallRows picked_rows(store.genotypes, pick);
    const HardCalls fold_calls(fold_rows), picked_calls(picked_rows);
    for (FitOptions::Update update : {FitOptions::Update::newton, FitOptions::Update::em})
        for (int threads : {1, 3}) {
            SCOPED_TRACE(std::string(update == FitOptions::Update::em ? "EM" : "Newton") + ", threads " +
                         std::to_string(threads));
            o.update = update;
            o.threads = threads;
            FitResult want, got;
            ASSERT_TRUE(fit(masked_copy, o, nullptr, &want, nullptr).ok());
            ASSERT_TRUE(fit(fold_calls, o, nullptr, &got, nullptr).ok());
            expect_same_fit(got, want);
            ASSERT_TRUE(fit(drawn_copy, o, nullptr, &want, nullptr).ok());
            ASSERT_TRUE(fit(picked_calls, o, nullptr, &got, nullptr).ok());
            expect_same_fit(got, want);
        }
}
