/*
 * Decides which likelihood markers survive, then compacts the store to those rows. One pass tests
 * each marker for enough informative individuals and then, if it is still in, for the allele
 * frequency that the EM estimates from its row. The store is rewritten only after that pass, once
 * at least one marker is known to remain.
 */
#include "gl_filters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarnix {

double gl_site_frequency(const uint32_t *row, size_t n)
{
    std::vector<double> w;  // the informative entries' weights, three each
    w.reserve(3 * n);
    for (size_t i = 0; i < n; i++) {
        // Under Hardy-Weinberg a flat entry has posterior mean 2f, so it would only repeat the
        // current f: leaving it out keeps the EM's fixed point and speeds convergence.
        if (gl_is_flat(row[i])) continue;
        double x[3];
        decode_gl(row[i], x);
        w.insert(w.end(), x, x + 3);
    }
    const size_t N = w.size() / 3;
    if (N == 0) return -1.0;
    double f = 0.25;
    for (int it = 0; it < 200; it++) {
        double sum = 0;
        const double omf = 1.0 - f;
        for (size_t i = 0; i < N; i++) {
            const double a = w[3 * i] * omf * omf, b = w[3 * i + 1] * f * omf, c = w[3 * i + 2] * f * f;
            // Posterior mean count of A2; dividing by a + b + c makes the scale of the weights
            // irrelevant. A lone individual with weights 0, 1, 0 gives b / b = 1, so next is 0.5.
            sum += (b + 2.0 * c) / (a + b + c);
        }
        const double next = sum / (2.0 * static_cast<double>(N));
        const bool done = std::fabs(next - f) < 1e-7;
        f = next;
        if (done) break;
    }
    return f;
}

Status apply_gl_filters(const FilterOptions &options, GlStore *store, std::vector<size_t> *kept,
                        std::vector<std::string> *lines)
{
    const size_t I = store->n_individuals(), M = store->n_markers();
    kept->clear();
    size_t by_min_ind = 0, by_maf = 0;
    for (size_t j = 0; j < M; j++) {
        const uint32_t *row = store->row(j);
        if (options.min_ind > 0) {
            int64_t informative = 0;
            for (size_t i = 0; i < I; i++) informative += !gl_is_flat(row[i]);
            if (informative < options.min_ind) {
                by_min_ind++;
                continue;
            }
        }
        if (options.maf > 0) {
            const double f = gl_site_frequency(row, I);
            // A negative f marks a row with no informative entry, which goes too. With maf 0.05, f
            // = 0.97 folds to 0.03 and is dropped.
            if (f < 0 || std::min(f, 1.0 - f) < options.maf) {
                by_maf++;
                continue;
            }
        }
        kept->push_back(j);
    }
    char b[256];
    if (options.min_ind > 0) {
        std::snprintf(b, sizeof b, "--min-ind %lld: %zu of %zu markers removed (fewer individuals with informative likelihoods)",
                      static_cast<long long>(options.min_ind), by_min_ind, M);
        lines->push_back(b);
    }
    if (options.maf > 0) {
        // The base is what --min-ind left: with 10 of 100 markers gone there, this line says "of
        // 90".
        std::snprintf(b, sizeof b, "--maf %g: %zu of %zu markers removed (minor allele frequency estimated from the likelihoods by EM)",
                      options.maf, by_maf, M - by_min_ind);
        lines->push_back(b);
    }
    if (kept->empty())
        return Status::error(StatusCode::invalid_input, std::string(options.maf > 0 && by_maf > 0 ? "--maf" : "--min-ind") +
                                                            " removes every marker");
    if (kept->size() == M) return Status();
    std::vector<uint32_t> words;
    words.reserve(kept->size() * I);
    std::vector<Marker> markers;
    markers.reserve(kept->size());
    for (size_t j : *kept) {
        words.insert(words.end(), store->row(j), store->row(j) + I);
        markers.push_back(std::move(store->markers[j]));
    }
    *store = GlStore(std::move(store->individuals), std::move(markers), std::move(words));
    return Status();
}

}  // namespace tarnix
