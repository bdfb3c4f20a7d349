/*
 * Computes EM updates and Newton derivatives from packed genotype likelihood words. The plain
 * entry points detect the instruction set once and pass it to the _at functions, which select a
 * vector instantiation. The _reference functions stand apart from that path: they loop over
 * individuals in scalar code, and each turns a word into a likelihood, expected allele counts and
 * a curvature through entry(). Q-side outputs (T, and G and H of the Q derivatives) are added to
 * and must be cleared by the caller, whereas P-side rows are overwritten for each marker that is
 * not skipped.
 */
#include "gl_kernel.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "em_kernel.h"
#include "gl_store.h"
#include "gl_kernel_simd.h"
#include "newton_kernel.h"
#include "portable_lanes.h"

namespace tarnix {
namespace {

// One word evaluated at a given h: f is the likelihood, g and c the expected copies of the two
// alleles. g + c = 2 up to rounding, because each of the three genotype terms contributes two
// copies in total.
struct Entry {
    double f, g, c, curv;  // curv: -(ln f)'' in h
};

// Returns false for a flat word and leaves *e unset, so callers must test the result or filter
// flat words first. h and omh must both be nonzero, since the slope divides by each.
inline bool entry(const double *tab, uint32_t word, double h, double omh, Entry *e)
{
    if (word == kGlFlat) return false;
    const unsigned top = word & 3u;
    // The two low bits name the genotype whose weight is exactly 1 and is not stored; x and y are
    // the weights of the other two in genotype order. So top = 0 gives (1, x, y), top = 1 gives
    // (x, 1, y) and top = 2 gives (x, y, 1).
    const double x = tab[(word >> 2) & kGlZeroCode], y = tab[word >> (2 + kGlCodeBits)];
    const double w0 = top == 0 ? 1.0 : x;
    const double w1 = top == 1 ? 1.0 : top == 0 ? x : y;
    const double w2 = top == 2 ? 1.0 : y;
    const double f0 = w0 * omh * omh, f1 = w1 * h * omh, f2 = w2 * h * h;
    e->f = f0 + f1 + f2;
    e->g = (f1 + 2.0 * f2) / e->f;
    e->c = (2.0 * f0 + f1) / e->f;
    // d is the slope of ln f in h, and w0 - w1 + w2 is half the second derivative of f. Weights
    // (0, 1, 0) at h = 0.5 give f = 0.25, g = c = 1, d = 0 and curv = 2 / 0.25 = 8, which equals
    // 1/h^2 + 1/(1-h)^2.
    const double d = e->g / h - e->c / omh;
    e->curv = d * d - 2.0 * (w0 - w1 + w2) / e->f;
    return true;
}

// The Newton curvature of one entry (gl_kernel_simd.h, curvature()): the
// true one where positive, else 0, alpha at most the surrogate's.
inline void curvature(const Entry &e, double *alpha, double *beta)
{
    // On entry *alpha holds the surrogate weight g / h^2; the incoming *beta is overwritten
    // unread. Capping alpha at w keeps beta from going negative: alpha = 4 with w = 8 splits into
    // 4 and 4, while w = 3 gives 3 and 0. Weights (1, 0, 1) at h = 0.5 have curv = -8, so both
    // become 0.
    const double w = std::max(e.curv, 0.0);
    *alpha = std::min(*alpha, w);
    *beta = w - *alpha;
}


}  // namespace

void gl_em_block_at(SimdLevel level, const GlKernelArgs &a, size_t j0, size_t j1, double *P_new, double *T,
                    double *loglik)
{
    switch (level) {
    case SimdLevel::avx512: gl_em_block_avx512(a, j0, j1, P_new, T, loglik); return;
    case SimdLevel::avx2: gl_em_block_avx2(a, j0, j1, P_new, T, loglik); return;
    // The fallback is the same vector template run on Portable lanes, not the scalar reference, so
    // the reference remains an independent computation to compare against.
    default: gl_simd::em_dispatch<Portable>(a, j0, j1, P_new, T, loglik); return;
    }
}

void gl_q_derivatives_at(SimdLevel level, const GlKernelArgs &a, size_t j0, size_t j1, double *G, double *H,
                         double *loglik)
{
    switch (level) {
    case SimdLevel::avx512: gl_q_derivatives_avx512(a, j0, j1, G, H, loglik); return;
    case SimdLevel::avx2: gl_q_derivatives_avx2(a, j0, j1, G, H, loglik); return;
    default: gl_simd::q_dispatch<Portable>(a, j0, j1, G, H, loglik); return;
    }
}

void gl_p_derivatives_at(SimdLevel level, const GlKernelArgs &a, size_t j0, size_t j1, double *G, double *H)
{
    switch (level) {
    case SimdLevel::avx512: gl_p_derivatives_avx512(a, j0, j1, G, H); return;
    case SimdLevel::avx2: gl_p_derivatives_avx2(a, j0, j1, G, H); return;
    default: gl_simd::p_dispatch<Portable>(a, j0, j1, G, H); return;
    }
}

void gl_em_block(const GlKernelArgs &a, size_t j0, size_t j1, double *P_new, double *T, double *loglik)
{
    // Each of the three entry points holds its own copy of the level, set on its first call.
    static const SimdLevel level = simd_level();
    gl_em_block_at(level, a, j0, j1, P_new, T, loglik);
}

void gl_q_derivatives(const GlKernelArgs &a, size_t j0, size_t j1, double *G, double *H, double *loglik)
{
    static const SimdLevel level = simd_level();
    gl_q_derivatives_at(level, a, j0, j1, G, H, loglik);
}

void gl_p_derivatives(const GlKernelArgs &a, size_t j0, size_t j1, double *G, double *H)
{
    static const SimdLevel level = simd_level();
    gl_p_derivatives_at(level, a, j0, j1, G, H);
}

bool gl_entry(uint32_t word, double h, double *f, double *g, double *c)
{
    Entry e;
    // A flat word leaves *f, *g and *c untouched.
    if (!entry(gl_code_values(), word, h, 1.0 - h, &e)) return false;
    *f = e.f;
    *g = e.g;
    *c = e.c;
    return true;
}

void gl_em_block_reference(const GlKernelArgs &a, size_t j0, size_t j1, double *P_new, double *T, double *loglik)
{
    const int K = a.K;
    const size_t I = a.n_individuals, ip = a.i_pad;
    const double *tab = gl_code_values();
    std::vector<double> A(static_cast<size_t>(K)), B(static_cast<size_t>(K));
    double ll = 0.0;
    for (size_t j = j0; j < j1; j++) {
        if (a.skip != nullptr && a.skip[j]) continue;
        const uint32_t *row = a.words + j * a.row_words;
        const double *p = a.P + j * static_cast<size_t>(K);
        for (int k = 0; k < K; k++) A[k] = B[k] = 0.0;
        double llj = 0.0;
        for (size_t i = 0; i < I; i++) {
            if (row[i] == kGlFlat) continue;
            double h = 0.0;
            for (int k = 0; k < K; k++) h += a.Q[k * ip + i] * p[k];
            const double omh = 1.0 - h;
            Entry e;
            // The result can be ignored because flat words were skipped above, so e is filled in.
            entry(tab, row[i], h, omh, &e);
            const double ai = e.g / h, bi = e.c / omh;
            for (int k = 0; k < K; k++) {
                const double q = a.Q[k * ip + i];
                A[k] += q * ai;
                B[k] += q * bi;
                T[k * ip + i] += ai * p[k] + bi * (1.0 - p[k]);
            }
            if (loglik != nullptr) llj += std::log(e.f);
        }
        // If each word of the marker is flat, A and B stay zero and updated_frequency returns
        // p[k], held within the eps bounds.
        for (int k = 0; k < K; k++) P_new[j * K + k] = updated_frequency(p[k], A[k], B[k], a.eps);
        ll += llj;
    }
    if (loglik != nullptr) *loglik = ll;
}

void gl_q_derivatives_reference(const GlKernelArgs &a, size_t j0, size_t j1, double *G, double *H, double *loglik)
{
    const int K = a.K;
    const size_t I = a.n_individuals, ip = a.i_pad;
    const double *tab = gl_code_values();
    double ll = 0.0;
    for (size_t j = j0; j < j1; j++) {
        if (a.skip != nullptr && a.skip[j]) continue;
        const uint32_t *row = a.words + j * a.row_words;
        const double *p = a.P + j * static_cast<size_t>(K);
        double llj = 0.0;
        for (size_t i = 0; i < I; i++) {
            if (row[i] == kGlFlat) continue;
            double h = 0.0;
            for (int k = 0; k < K; k++) h += a.Q[k * ip + i] * p[k];
            const double omh = 1.0 - h;
            Entry e;
            entry(tab, row[i], h, omh, &e);
            const double ai = e.g / h, bi = e.c / omh;
            // Start from the surrogate's weights; curvature() then replaces them with a pair
            // summing to the clamped true curvature.
            double alpha = ai / h, beta = bi / omh;
            curvature(e, &alpha, &beta);
            // t walks the upper triangle row by row: for K = 3 the pairs 00, 01, 02, 11, 12, 22
            // land in slots 0 to 5. With hessian_diagonal the inner loop runs once per k, so t
            // equals k and H needs only K slots per individual.
            for (int k = 0, t = 0; k < K; k++) {
                G[k * ip + i] += ai * p[k] + bi * (1.0 - p[k]);
                for (int l = k; l < (a.hessian_diagonal ? k + 1 : K); l++, t++)
                    H[t * ip + i] += alpha * p[k] * p[l] + beta * (1.0 - p[k]) * (1.0 - p[l]);
            }
            llj += std::log(e.f);
        }
        ll += llj;
    }
    if (loglik != nullptr) *loglik = ll;
}

void gl_p_derivatives_reference(const GlKernelArgs &a, size_t j0, size_t j1, double *G, double *H)
{
    const int K = a.K;
    const size_t I = a.n_individuals, ip = a.i_pad, tri = tri_size(static_cast<size_t>(K));
    const double *tab = gl_code_values();
    std::vector<double> q(static_cast<size_t>(K));
    for (size_t j = j0; j < j1; j++) {
        if (a.skip != nullptr && a.skip[j]) continue;
        const uint32_t *row = a.words + j * a.row_words;
        const double *p = a.P + j * static_cast<size_t>(K);
        double *g = G + j * K, *hs = H + j * tri;
        // Cleared here rather than by the caller. A skipped marker never gets this far, so its G
        // and H rows keep whatever they held.
        for (int k = 0; k < K; k++) g[k] = 0.0;
        for (size_t t = 0; t < tri; t++) hs[t] = 0.0;
        for (size_t i = 0; i < I; i++) {
            if (row[i] == kGlFlat) continue;
            double h = 0.0;
            for (int k = 0; k < K; k++) {
                q[k] = a.Q[k * ip + i];
                h += q[k] * p[k];
            }
            const double omh = 1.0 - h;
            Entry e;
            entry(tab, row[i], h, omh, &e);
            const double ai = e.g / h, bi = e.c / omh;
            // ai - bi is the slope of ln f in h, and h changes with p[k] at rate q[k], which gives
            // the gradient term below.
            const double d = ai - bi, w = std::max(e.curv, 0.0);
            for (int k = 0, t = 0; k < K; k++) {
                g[k] += q[k] * d;
                // The full triangle is filled whatever hessian_diagonal says. As w is not
                // negative, each individual adds a positive semidefinite matrix.
                for (int l = k; l < K; l++, t++) hs[t] += w * q[k] * q[l];
            }
        }
    }
}

}  // namespace tarnix
