#include "residual_correlation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnix {

namespace {

// Frequencies of exactly 0 or 1 would make a term's denominator vanish.
constexpr double kFloor = 1e-10;

// Pearson's sums of one pair over the markers observed in both.
struct PairSums {
    double n = 0, x = 0, y = 0, xx = 0, yy = 0, xy = 0;
};

double pearson(const PairSums &s)
{
    if (s.n < 2) return std::numeric_limits<double>::quiet_NaN();
    const double cov = s.xy - s.x * s.y / s.n, vx = s.xx - s.x * s.x / s.n, vy = s.yy - s.y * s.y / s.n;
    if (!(vx > 0 && vy > 0)) return std::numeric_limits<double>::quiet_NaN();
    return cov / std::sqrt(vx * vy);
}

}  // namespace

Status residual_correlation(const PackedGenotypes &g, const std::vector<double> &q, const std::vector<double> &p,
                            size_t K, int steps, ThreadPool *pool, std::vector<double> *corr)
{
    const size_t I = g.n_individuals(), M = g.n_markers();
    if (K == 0 || q.size() != I * K || p.size() != M * K)
        return Status::error(StatusCode::internal, "residual_correlation: Q or P does not match the genotypes");
    if (steps < 0) return Status::error(StatusCode::internal, "residual_correlation: negative number of EM steps");
    // directed[i * I + l] = c(i, l): i's residuals under the fitted P, l's
    // under P without i.
    std::vector<double> directed(I * I, std::numeric_limits<double>::quiet_NaN());
    const int workers = pool != nullptr ? pool->workers() : 1;
    struct Scratch {
        std::vector<int> copies;
        std::vector<double> f, next, A, B;
        std::vector<PairSums> sums;
    };
    std::vector<Scratch> scratch(static_cast<size_t>(workers));

    auto individual_task = [&](size_t i, int w) {
        Scratch &s = scratch[static_cast<size_t>(w)];
        s.copies.resize(I);
        s.f.resize(K), s.next.resize(K), s.A.resize(K), s.B.resize(K);
        s.sums.assign(I, PairSums());
        const double *qi = &q[i * K];
        for (size_t j = 0; j < M; j++) {
            for (size_t l = 0; l < I; l++) s.copies[l] = second_allele_copies(g.get(j, l));
            const int xi = s.copies[i];
            if (xi < 0) continue;  // no pair has this marker in common with i
            const double *pj = &p[j * K];
            // P(-i) at this marker: markers are independent given Q, so
            // the EM steps run marker by marker.
            std::copy(pj, pj + K, s.f.begin());
            for (int step = 0; step < steps; step++) {
                std::fill(s.A.begin(), s.A.end(), 0.0);
                std::fill(s.B.begin(), s.B.end(), 0.0);
                for (size_t l = 0; l < I; l++) {
                    const int x = s.copies[l];
                    if (l == i || x < 0) continue;
                    const double *ql = &q[l * K];
                    double h = 0;
                    for (size_t k = 0; k < K; k++) h += ql[k] * s.f[k];
                    h = std::min(std::max(h, kFloor), 1 - kFloor);
                    const double up = x / h, down = (2 - x) / (1 - h);
                    for (size_t k = 0; k < K; k++) {
                        s.A[k] += up * ql[k] * s.f[k];
                        s.B[k] += down * ql[k] * (1 - s.f[k]);
                    }
                }
                for (size_t k = 0; k < K; k++) {
                    const double total = s.A[k] + s.B[k];
                    s.next[k] = total > 0 ? s.A[k] / total : s.f[k];
                }
                s.f.swap(s.next);
            }
            double expect_i = 0;
            for (size_t k = 0; k < K; k++) expect_i += qi[k] * pj[k];
            const double ri = xi - 2 * expect_i;
            for (size_t l = 0; l < I; l++) {
                const int x = s.copies[l];
                if (l == i || x < 0) continue;
                double expect = 0;
                for (size_t k = 0; k < K; k++) expect += q[l * K + k] * s.f[k];
                const double rl = x - 2 * expect;
                PairSums &t = s.sums[l];
                t.n += 1, t.x += ri, t.y += rl, t.xx += ri * ri, t.yy += rl * rl, t.xy += ri * rl;
            }
        }
        for (size_t l = 0; l < I; l++)
            if (l != i) directed[i * I + l] = pearson(s.sums[l]);
    };
    if (pool != nullptr)
        pool->run(I, individual_task);
    else
        for (size_t i = 0; i < I; i++) individual_task(i, 0);

    corr->assign(I * I, std::numeric_limits<double>::quiet_NaN());
    for (size_t i = 0; i < I; i++)
        for (size_t l = 0; l < i; l++)
            (*corr)[i * I + l] = (*corr)[l * I + i] = (directed[i * I + l] + directed[l * I + i]) / 2;
    return Status();
}

}  // namespace tarnix
