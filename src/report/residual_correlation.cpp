/*
 * Computes correlations between pairs of individuals from their genotype residuals, in one pass
 * over the markers. Blocks of markers run as tasks on the pool, and a task adds only to the
 * accumulators of its own worker, which are summed into worker 0's once the blocks are done. The
 * sums are first taken as though nothing were missing, a missing genotype counting as residual 0.
 * The final loop then corrects them pair by pair for the markers that one of the two individuals
 * lacks.
 */
#include "residual_correlation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Dense>

namespace tarnix {

namespace {

using Matrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::ColMajor>;

// Frequencies of exactly 0 or 1 would make a term's denominator vanish.
constexpr double kFloor = 1e-10;

// One worker's share of the pairwise sums.
struct PairSums {
    // Only the lower triangle is valid, so readers must use a row index no smaller than the
    // column.
    Matrix cross;    // sum_j r_ij r_lj (lower triangle filled)
    Matrix miss_r;   // (i, l): sum of r_ij over markers where l is missing
    Matrix miss_r2;  // (i, l): the same of r_ij^2
    Matrix both;     // (i, l): markers where both are missing
    explicit PairSums(size_t I)
        : cross(Matrix::Zero(static_cast<Eigen::Index>(I), static_cast<Eigen::Index>(I))),
          miss_r(Matrix::Zero(static_cast<Eigen::Index>(I), static_cast<Eigen::Index>(I))),
          miss_r2(Matrix::Zero(static_cast<Eigen::Index>(I), static_cast<Eigen::Index>(I))),
          both(Matrix::Zero(static_cast<Eigen::Index>(I), static_cast<Eigen::Index>(I)))
    {
    }
};

}  // namespace

Status residual_correlation(const PackedGenotypes &g, const std::vector<double> &q, const std::vector<double> &p,
                            size_t K, ThreadPool *pool, std::vector<double> *corr)
{
    const size_t I = g.n_individuals(), M = g.n_markers();
    if (K == 0 || q.size() != I * K || p.size() != M * K)
        return Status::error(StatusCode::internal, "residual_correlation: Q or P does not match the genotypes");
    const Eigen::Index n = static_cast<Eigen::Index>(I);
    constexpr size_t kBlock = 512;
    // Rounds up, so a short last block is still run: 1000 markers give (1000 + 511) / 512 = 2
    // blocks, of 512 and 488.
    const size_t blocks = (M + kBlock - 1) / kBlock;
    const int workers = pool != nullptr ? pool->workers() : 1;
    std::vector<PairSums> sums;
    for (int w = 0; w < workers; w++) sums.emplace_back(I);
    std::vector<std::vector<double>> row_r(static_cast<size_t>(workers), std::vector<double>(I, 0.0));
    std::vector<std::vector<double>> row_r2(static_cast<size_t>(workers), std::vector<double>(I, 0.0));
    std::vector<std::vector<double>> missing(static_cast<size_t>(workers), std::vector<double>(I, 0.0));

    auto block_task = [&](size_t b, int w) {
        const size_t j0 = b * kBlock, j1 = std::min(M, j0 + kBlock);
        const Eigen::Index width = static_cast<Eigen::Index>(j1 - j0);
        // Starts at zero and is left so for missing genotypes, which the corrections below rely
        // on.
        Matrix R = Matrix::Zero(n, width);
        PairSums &s = sums[static_cast<size_t>(w)];
        std::vector<double> a(I * K), bb(I * K), A(K), B(K), h(I);
        std::vector<int> copies(I);
        std::vector<size_t> absent;
        for (size_t j = j0; j < j1; j++) {
            const double *pj = &p[j * K];
            std::fill(A.begin(), A.end(), 0.0);
            std::fill(B.begin(), B.end(), 0.0);
            absent.clear();
            for (size_t i = 0; i < I; i++) {
                copies[i] = second_allele_copies(g.get(j, i));
                if (copies[i] < 0) {
                    absent.push_back(i);
                    continue;
                }
                double hi = 0;
                for (size_t k = 0; k < K; k++) hi += q[i * K + k] * pj[k];
                hi = std::min(std::max(hi, kFloor), 1 - kFloor);
                h[i] = hi;
                const double x = copies[i];
                for (size_t k = 0; k < K; k++) {
                    // Splits the x second-allele copies, and below them the 2 - x others, among
                    // the components. With q = (0.5, 0.5), p = (0.2, 0.6) and x = 1, hi is 0.4 and
                    // the a terms are 0.25 and 0.75.
                    a[i * K + k] = x * q[i * K + k] * pj[k] / hi;
                    bb[i * K + k] = (2 - x) * q[i * K + k] * (1 - pj[k]) / (1 - hi);
                    A[k] += a[i * K + k];
                    B[k] += bb[i * K + k];
                }
            }
            const Eigen::Index col = static_cast<Eigen::Index>(j - j0);
            // A second pass, because A and B must hold all observed individuals before one's own
            // terms can be taken out.
            for (size_t i = 0; i < I; i++) {
                if (copies[i] < 0) continue;
                double expect = 0;
                for (size_t k = 0; k < K; k++) {
                    // den is 0 when nobody else has weight in component k at this marker; the
                    // fitted p then stands in for the estimate.
                    const double num = A[k] - a[i * K + k], den = num + B[k] - bb[i * K + k];
                    expect += q[i * K + k] * (den > 0 ? num / den : pj[k]);
                }
                const double r = copies[i] - 2 * expect;
                R(static_cast<Eigen::Index>(i), col) = r;
                row_r[static_cast<size_t>(w)][i] += r;
                row_r2[static_cast<size_t>(w)][i] += r * r;
            }
            // Missing genotypes are few: each removes its marker from the
            // sums of every pair it is part of.
            for (size_t l : absent) {
                // This column of R is complete by now, so entry (i, l) gains i's residual at a
                // marker that l lacks.
                missing[static_cast<size_t>(w)][l] += 1;
                const Eigen::Index L = static_cast<Eigen::Index>(l);
                s.miss_r.col(L) += R.col(col);
                s.miss_r2.col(L) += R.col(col).cwiseAbs2();
                for (size_t m : absent) s.both(static_cast<Eigen::Index>(m), L) += 1;
            }
        }
        s.cross.selfadjointView<Eigen::Lower>().rankUpdate(R);
    };
    if (pool != nullptr)
        pool->run(blocks, block_task);
    else
        for (size_t b = 0; b < blocks; b++) block_task(b, 0);

    for (int w = 1; w < workers; w++) {
        sums[0].cross += sums[static_cast<size_t>(w)].cross;
        sums[0].miss_r += sums[static_cast<size_t>(w)].miss_r;
        sums[0].miss_r2 += sums[static_cast<size_t>(w)].miss_r2;
        sums[0].both += sums[static_cast<size_t>(w)].both;
        for (size_t i = 0; i < I; i++) {
            row_r[0][i] += row_r[static_cast<size_t>(w)][i];
            row_r2[0][i] += row_r2[static_cast<size_t>(w)][i];
            missing[0][i] += missing[static_cast<size_t>(w)][i];
        }
    }
    const PairSums &s = sums[0];
    corr->assign(I * I, std::numeric_limits<double>::quiet_NaN());
    for (size_t i = 0; i < I; i++)
        for (size_t l = 0; l < i; l++) {
            const Eigen::Index a = static_cast<Eigen::Index>(i), b = static_cast<Eigen::Index>(l);
            // Markers observed in both, and each one's sums over them (its
            // residual is 0 where it is missing itself).
            const double N = static_cast<double>(M) - missing[0][i] - missing[0][l] + s.both(a, b);
            // In N, markers missing in both were subtracted twice and are added back once: 100
            // markers with 3 and 2 missing, 1 of them shared, leave 96. The order of the indices
            // matters here: (a, b) is i's sum where l is missing, (b, a) the reverse.
            const double si = row_r[0][i] - s.miss_r(a, b), sl = row_r[0][l] - s.miss_r(b, a);
            const double sii = row_r2[0][i] - s.miss_r2(a, b), sll = row_r2[0][l] - s.miss_r2(b, a);
            if (N < 2) continue;
            // The cross sum needs no correction, as a product with a residual of 0 adds nothing.
            const double cov = s.cross(a, b) - si * sl / N;
            const double vi = sii - si * si / N, vl = sll - sl * sl / N;
            // Written as a negation so that a NaN variance is skipped too and leaves the NaN set
            // above.
            if (!(vi > 0 && vl > 0)) continue;
            (*corr)[i * I + l] = (*corr)[l * I + i] = cov / std::sqrt(vi * vl);
        }
    return Status();
}

}  // namespace tarnix
