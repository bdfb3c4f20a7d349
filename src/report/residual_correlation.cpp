#include "residual_correlation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Dense>

namespace tarnix {

namespace {

using Matrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::ColMajor>;
using Vector = Eigen::VectorXd;

// Frequencies of exactly 0 or 1 would make a term's denominator vanish.
constexpr double kFloor = 1e-10;
// Individuals whose P(-i) are worked out together at a marker, each of
// their EM steps then a pass over every individual's column of the batch.
constexpr Eigen::Index kBatch = 8;

double pearson(double n, double x, double y, double xx, double yy, double xy)
{
    if (n < 2) return std::numeric_limits<double>::quiet_NaN();
    const double cov = xy - x * y / n, vx = xx - x * x / n, vy = yy - y * y / n;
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
    const Eigen::Index n = static_cast<Eigen::Index>(I), k_cols = static_cast<Eigen::Index>(K);
    Matrix Q(n, k_cols);
    for (Eigen::Index i = 0; i < n; i++)
        for (Eigen::Index k = 0; k < k_cols; k++) Q(i, k) = q[static_cast<size_t>(i) * K + static_cast<size_t>(k)];
    // directed[i * I + l] = c(i, l): i's residuals under the fitted P, l's
    // under P without i.
    std::vector<double> directed(I * I, std::numeric_limits<double>::quiet_NaN());

    // One batch of individuals i0 .. i0 + width - 1, over every marker; its
    // rows of `directed` depend on nothing but the batch, so the result is
    // the same on any number of workers.
    // *H = Q F column by column: with K a handful, K scaled sums of Q's
    // columns beat a general matrix product, which would repack Q each time.
    auto expect = [&](const Matrix &F, Matrix *H) {
        for (Eigen::Index c = 0; c < F.cols(); c++) {
            H->col(c) = Q.col(0) * F(0, c);
            for (Eigen::Index k = 1; k < k_cols; k++) H->col(c) += Q.col(k) * F(k, c);
        }
    };
    auto batch_task = [&](size_t b, int) {
        const Eigen::Index i0 = static_cast<Eigen::Index>(b) * kBatch, width = std::min(kBatch, n - i0);
        Vector x(n), seen(n), x_seen(n), rest_seen(n), y(n);
        Matrix F(k_cols, width), H(n, width), U(n, width), D(n, width), A(k_cols, width), B(k_cols, width);
        // Pearson's sums of each pair (i0 + c, l) over the markers observed
        // in both: count, sums of r_i and r(-i)_l, of their squares and
        // their product.
        Matrix s_n = Matrix::Zero(n, width), s_x = s_n, s_y = s_n, s_xx = s_n, s_yy = s_n, s_xy = s_n;
        for (size_t j = 0; j < M; j++) {
            bool any = false;
            for (Eigen::Index l = 0; l < n; l++) {
                const int c = second_allele_copies(g.get(j, static_cast<size_t>(l)));
                seen(l) = c < 0 ? 0.0 : 1.0;
                x(l) = c < 0 ? 0.0 : c;
            }
            for (Eigen::Index c = 0; c < width; c++) any = any || seen(i0 + c) > 0;
            if (!any) continue;  // no pair of the batch has this marker
            x_seen = x;  // 0 where missing
            rest_seen = (2.0 - x.array()) * seen.array();
            const Eigen::Map<const Vector> pj(&p[j * K], k_cols);
            // P(-i) at this marker: markers are independent given Q, so the
            // EM steps run marker by marker.
            F.colwise() = pj;
            for (int step = 0; step < steps; step++) {
                expect(F, &H);
                H = H.cwiseMax(kFloor).cwiseMin(1 - kFloor);
                // x / h and (2 - x) / (1 - h) from one division, the
                // step's costliest operation.
                D = 1.0 / (H.array() * (1.0 - H.array()));
                U = ((1.0 - H.array()) * D.array()).colwise() * x_seen.array();
                D = (H.array() * D.array()).colwise() * rest_seen.array();
                for (Eigen::Index c = 0; c < width; c++) U(i0 + c, c) = D(i0 + c, c) = 0;  // without i
                for (Eigen::Index c = 0; c < width; c++)
                    for (Eigen::Index k = 0; k < k_cols; k++) {
                        A(k, c) = Q.col(k).dot(U.col(c));
                        B(k, c) = Q.col(k).dot(D.col(c));
                    }
                for (Eigen::Index c = 0; c < width; c++)
                    for (Eigen::Index k = 0; k < k_cols; k++) {
                        const double up = F(k, c) * A(k, c), total = up + (1 - F(k, c)) * B(k, c);
                        if (total > 0) F(k, c) = up / total;
                    }
            }
            expect(F, &H);  // expectations / 2 under P(-i)
            for (Eigen::Index c = 0; c < width; c++) {
                const Eigen::Index i = i0 + c;
                if (seen(i) == 0) continue;
                const double ri = x(i) - 2 * Q.row(i).dot(pj);
                y = ((x - 2 * H.col(c)).array() * seen.array()).matrix();
                s_n.col(c) += seen;
                s_x.col(c) += ri * seen;
                s_y.col(c) += y;
                s_xx.col(c) += (ri * ri) * seen;
                s_yy.col(c) += y.cwiseAbs2();
                s_xy.col(c) += ri * y;
            }
        }
        for (Eigen::Index c = 0; c < width; c++) {
            const size_t i = static_cast<size_t>(i0 + c);
            for (Eigen::Index l = 0; l < n; l++)
                if (static_cast<size_t>(l) != i)
                    directed[i * I + static_cast<size_t>(l)] =
                        pearson(s_n(l, c), s_x(l, c), s_y(l, c), s_xx(l, c), s_yy(l, c), s_xy(l, c));
        }
    };
    const size_t batches = (I + static_cast<size_t>(kBatch) - 1) / static_cast<size_t>(kBatch);
    if (pool != nullptr)
        pool->run(batches, batch_task);
    else
        for (size_t b = 0; b < batches; b++) batch_task(b, 0);

    corr->assign(I * I, std::numeric_limits<double>::quiet_NaN());
    for (size_t i = 0; i < I; i++)
        for (size_t l = 0; l < i; l++)
            (*corr)[i * I + l] = (*corr)[l * I + i] = (directed[i * I + l] + directed[l * I + i]) / 2;
    return Status();
}

}  // namespace tarnix
