#include "sketch_start.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <numeric>

#include <Eigen/Dense>

#include "start_values.h"

namespace tarnix {

namespace {

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;

// Streams of the start values' random numbers; the random starts use 0, 1, ...
constexpr uint64_t kTestMatrixStream = 0x736b657463680000ull;
constexpr uint64_t kAlsStartStream = 0x616c730000000000ull;

// The least-squares factoring stops when Q moves by less than this (root
// mean square over its entries) or after kMaxAlsRounds rounds; measured on
// HapMap 3 at K = 8 and 10, it takes 80-120 rounds and the start's basin
// does not depend on the factoring's own random start.
constexpr double kAlsTolerance = 1e-5;
constexpr int kMaxAlsRounds = 500;

// Columns of each sketch: rank K - 1 with oversampling, as the randomised
// SVD of Halko, Martinsson & Tropp (2011) advises, and never more than the
// individuals.
size_t sketch_columns(int K, size_t I) { return std::min(static_cast<size_t>(std::max(K + 10, 20)), I); }

// Orthonormalises the columns c0 .. c0 + L - 1 of Y (rows of i_pad
// entries, individuals [0, I)) by modified Gram-Schmidt, twice, in a fixed
// order; a column with nothing left becomes zero.
void orthonormalise(size_t c0, size_t L, size_t I, size_t i_pad, std::vector<double> *Y)
{
    double *y = Y->data();
    for (int pass = 0; pass < 2; pass++)
        for (size_t c = c0; c < c0 + L; c++) {
            double *v = y + c * i_pad;
            for (size_t d = c0; d < c; d++) {
                const double *u = y + d * i_pad;
                double dot = 0.0;
                for (size_t i = 0; i < I; i++) dot += u[i] * v[i];
                for (size_t i = 0; i < I; i++) v[i] -= dot * u[i];
            }
            double norm = 0.0;
            for (size_t i = 0; i < I; i++) norm += v[i] * v[i];
            norm = std::sqrt(norm);
            const double scale = norm > 1e-150 ? 1.0 / norm : 0.0;
            for (size_t i = 0; i < I; i++) v[i] *= scale;
        }
}

// Euclidean projection of q[0..K) onto the probability simplex (Duchi et
// al. 2008), then into [eps, 1 - eps] with the row renormalised.
void to_simplex(int K, double eps, double *q)
{
    std::vector<double> u(q, q + K);
    std::sort(u.begin(), u.end(), std::greater<double>());
    double run = 0.0, theta = 0.0;
    for (int k = 0; k < K; k++) {
        run += u[static_cast<size_t>(k)];
        const double t = (run - 1.0) / (k + 1);
        if (u[static_cast<size_t>(k)] - t > 0.0) theta = t;
    }
    double s = 0.0;
    for (int k = 0; k < K; k++) {
        q[k] = std::min(std::max(q[k] - theta, eps), 1.0 - eps);
        s += q[k];
    }
    for (int k = 0; k < K; k++) q[k] /= s;
}

// A symmetric positive semi-definite system's factor, with a ridge far
// below the entries' scale so that collinear columns still solve.
Eigen::LDLT<Matrix> factor(Matrix A)
{
    const double ridge = 1e-12 * std::max(A.trace() / static_cast<double>(A.rows()), 1e-300);
    A.diagonal().array() += ridge;
    return Eigen::LDLT<Matrix>(A);
}

class Sketcher {
  public:
    Sketcher(FitPasses &pass, const SketchSettings &s)
        : pass_(pass), s_(s), I_(pass.n_individuals()), ip_(pass.i_pad()), M_(pass.n_markers()),
          L_(sketch_columns(s.K, pass.n_individuals())), SL_(L_ * static_cast<size_t>(s.sketches)),
          r_(std::min(static_cast<size_t>(s.K - 1), L_)), K_(static_cast<size_t>(s.K)),
          work_(static_cast<size_t>(pass.blocks().workers()))
    {
    }

    Status run(std::vector<FitPoint> *starts, bool *available);

  private:
    struct Work {
        std::vector<double> E, Z, freq;
    };
    // The block's centred counts in the worker's buffer; false when the
    // observations have none.
    bool centred(size_t j0, size_t j1, int w)
    {
        Work &k = work_[static_cast<size_t>(w)];
        k.E.resize((j1 - j0) * ip_);
        k.freq.resize(j1 - j0);
        return pass_.centred_counts(j0, j1 - j0, ip_, k.E.data(), k.freq.data(), pass_.blocks().scratch(w));
    }
    // Y := E Omega (first) or E E' Y, summed exactly over markers; with
    // `gram` the first also makes the Gram matrix, and the later ones
    // multiply by it without reading the data.
    Status multiply(bool first);
    // Bm := the markers' rows of E' Y, and the markers' frequencies.
    void project_markers();
    // One start from sketch s's directions.
    Status factor_start(size_t s, FitPoint *out);

    FitPasses &pass_;
    const SketchSettings &s_;
    size_t I_, ip_, M_, L_, SL_, r_, K_;
    std::vector<Work> work_;
    std::vector<double> omega_;  // markers x SL: the test matrices side by side
    std::vector<double> Y_;      // SL x i_pad: each sketch's basis
    std::vector<double> B_, f_;  // markers x SL, and markers
    IndividualSums sums_;
    bool gram_mode_ = false;
    std::vector<double> gram_;   // I x i_pad: E E' when gram_mode_
    std::atomic<bool> counts_{true};  // set false by any worker whose block has no counts
};

Status Sketcher::multiply(bool first)
{
    const std::vector<double> Yold = Y_;
    if (gram_mode_ && !first) {
        // Y' = Y G, G symmetric: each sketch column times the Gram matrix.
        Eigen::Map<const RowMatrix> Y(Yold.data(), static_cast<Eigen::Index>(SL_), static_cast<Eigen::Index>(ip_));
        Eigen::Map<const RowMatrix> G(gram_.data(), static_cast<Eigen::Index>(I_), static_cast<Eigen::Index>(ip_));
        Y_.assign(SL_ * ip_, 0.0);
        Eigen::Map<RowMatrix>(Y_.data(), static_cast<Eigen::Index>(SL_), static_cast<Eigen::Index>(ip_))
            .leftCols(static_cast<Eigen::Index>(I_))
            .noalias() = Y.leftCols(static_cast<Eigen::Index>(I_)) * G.leftCols(static_cast<Eigen::Index>(I_));
        for (int s = 0; s < s_.sketches; s++) orthonormalise(static_cast<size_t>(s) * L_, L_, I_, ip_, &Y_);
        return Status();
    }
    // With the Gram matrix, its I rows come first in the sums, the sketch's after.
    const size_t g_rows = gram_mode_ ? I_ : 0;
    Status st = pass_.blocks().individual_sums(
        g_rows + SL_, I_, ip_, gram_mode_ ? 0 : s_.individual_window, false, &sums_,
        [&](size_t j0, size_t j1, int w, const IndividualWindow &win, double *D, double *) {
            const size_t n = j1 - j0;
            if (!centred(j0, j1, w)) {
                counts_ = false;
                return;
            }
            Work &k = work_[static_cast<size_t>(w)];
            Eigen::Map<const RowMatrix> E(k.E.data(), static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(ip_));
            if (first) {
                k.Z.assign(omega_.begin() + static_cast<std::ptrdiff_t>(j0 * SL_),
                           omega_.begin() + static_cast<std::ptrdiff_t>(j1 * SL_));
            } else {
                k.Z.resize(n * SL_);
                Eigen::Map<const RowMatrix> Y(Yold.data(), static_cast<Eigen::Index>(SL_), static_cast<Eigen::Index>(ip_));
                Eigen::Map<RowMatrix>(k.Z.data(), static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(SL_)).noalias() =
                    E * Y.transpose();
            }
            Eigen::Map<const RowMatrix> Z(k.Z.data(), static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(SL_));
            const auto wn = static_cast<Eigen::Index>(win.end - win.begin);
            const auto pad = static_cast<Eigen::Index>(win.pad), b = static_cast<Eigen::Index>(win.begin);
            if (g_rows > 0) {
                Eigen::Map<RowMatrix> Gm(D, static_cast<Eigen::Index>(g_rows), pad);
                Gm.leftCols(wn).noalias() += E.leftCols(static_cast<Eigen::Index>(I_)).transpose() * E.middleCols(b, wn);
            }
            Eigen::Map<RowMatrix> Dm(D + g_rows * win.pad, static_cast<Eigen::Index>(SL_), pad);
            Dm.leftCols(wn).noalias() += Z.transpose() * E.middleCols(b, wn);
        });
    TARNIX_RETURN_IF_ERROR(st);
    if (!counts_) return Status();
    if (g_rows > 0) {
        gram_.assign(I_ * ip_, 0.0);
        for (size_t r = 0; r < I_; r++)
            for (size_t i = 0; i < I_; i++) gram_[r * ip_ + i] = sums_.total(r * ip_ + i);
    }
    Y_.assign(SL_ * ip_, 0.0);
    for (size_t c = 0; c < SL_; c++)
        for (size_t i = 0; i < I_; i++) Y_[c * ip_ + i] = sums_.total((g_rows + c) * ip_ + i);
    for (int s = 0; s < s_.sketches; s++) orthonormalise(static_cast<size_t>(s) * L_, L_, I_, ip_, &Y_);
    return Status();
}

void Sketcher::project_markers()
{
    B_.assign(M_ * SL_, 0.0);
    f_.assign(M_, 0.0);
    Eigen::Map<const RowMatrix> Y(Y_.data(), static_cast<Eigen::Index>(SL_), static_cast<Eigen::Index>(ip_));
    pass_.blocks().run([&](size_t j0, size_t j1, int w) {
        const size_t n = j1 - j0;
        if (!centred(j0, j1, w)) return;
        Work &k = work_[static_cast<size_t>(w)];
        Eigen::Map<const RowMatrix> E(k.E.data(), static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(ip_));
        Eigen::Map<RowMatrix>(B_.data() + j0 * SL_, static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(SL_))
            .noalias() = E * Y.transpose();
        std::copy(k.freq.begin(), k.freq.end(), f_.begin() + static_cast<std::ptrdiff_t>(j0));
    });
}

Status Sketcher::factor_start(size_t s, FitPoint *out)
{
    const std::vector<MarkerKind> &kinds = pass_.kinds();
    const size_t c0 = s * L_;
    // The sketch's singular directions: the eigenvectors of B B' (L x L),
    // B = Y' E restricted to this sketch's columns.
    std::vector<double> gram(L_ * L_);
    TARNIX_RETURN_IF_ERROR(pass_.marker_sums(
        L_ * L_,
        [&](size_t j0, size_t j1, double *part) {
            for (size_t j = j0; j < j1; j++) {
                const double *b = B_.data() + j * SL_ + c0;
                for (size_t a = 0; a < L_; a++)
                    for (size_t c = 0; c < L_; c++) part[a * L_ + c] += b[a] * b[c];
            }
        },
        gram.data()));
    Matrix G = Eigen::Map<const RowMatrix>(gram.data(), static_cast<Eigen::Index>(L_), static_cast<Eigen::Index>(L_));
    Eigen::SelfAdjointEigenSolver<Matrix> eig(G);
    if (eig.info() != Eigen::Success) return Status::error(StatusCode::internal, "the sketch's eigenproblem failed");
    const auto r = static_cast<Eigen::Index>(r_), L = static_cast<Eigen::Index>(L_), K = static_cast<Eigen::Index>(K_);
    // Eigenvalues come in increasing order: the leading r are the last.
    Matrix U = eig.eigenvectors().rightCols(r).rowwise().reverse();
    // W (I x r): the leading left singular vectors; C (markers x r): each
    // marker's coordinates S V' along them, so that the rank-r individual
    // allele frequencies of marker j are f_j + W C_j / 2.
    Matrix W(static_cast<Eigen::Index>(I_), r);
    Eigen::Map<const RowMatrix> Y(Y_.data(), static_cast<Eigen::Index>(SL_), static_cast<Eigen::Index>(ip_));
    W = Y.block(static_cast<Eigen::Index>(c0), 0, L, static_cast<Eigen::Index>(I_)).transpose() * U;
    std::vector<double> C(M_ * r_);
    pass_.for_each_block([&](size_t j0, size_t j1) {
        for (size_t j = j0; j < j1; j++) {
            Eigen::Map<const Vector> b(B_.data() + j * SL_ + c0, L);
            Eigen::Map<Vector>(C.data() + j * r_, r) = U.transpose() * b;
        }
    });

    // Least squares: Q from P, then P from Q, until Q settles (as the
    // peers' starts do), in the rank-r space, never forming the I x M matrix.
    std::vector<double> &P = out->P;
    P.assign(M_ * K_, 0.5);
    random_p(s_.seed, kAlsStartStream + s, s_.K, s_.first_global_marker, M_, P.data());
    Matrix Q = Matrix::Constant(static_cast<Eigen::Index>(I_), K, 1.0 / static_cast<double>(K_));
    const size_t n_sums = K_ + r_ * K_ + K_ * K_;
    std::vector<double> sums(n_sums);
    for (int round = 0; round < kMaxAlsRounds; round++) {
        TARNIX_RETURN_IF_ERROR(pass_.marker_sums(
            n_sums,
            [&](size_t j0, size_t j1, double *part) {
                for (size_t j = j0; j < j1; j++) {
                    if (kinds[j] != MarkerKind::polymorphic) continue;
                    const double *p = P.data() + j * K_, *c = C.data() + j * r_;
                    for (size_t k = 0; k < K_; k++) part[k] += f_[j] * p[k];
                    for (size_t a = 0; a < r_; a++)
                        for (size_t k = 0; k < K_; k++) part[K_ + a * K_ + k] += c[a] * p[k];
                    for (size_t k = 0; k < K_; k++)
                        for (size_t l = 0; l < K_; l++) part[K_ + r_ * K_ + k * K_ + l] += p[k] * p[l];
                }
            },
            sums.data()));
        Eigen::Map<const Vector> FtP(sums.data(), K);
        Eigen::Map<const RowMatrix> CtP(sums.data() + K_, r, K);
        const Eigen::LDLT<Matrix> PtP = factor(Eigen::Map<const RowMatrix>(sums.data() + K_ + r_ * K_, K, K));
        Matrix A = (W * CtP * 0.5).rowwise() + FtP.transpose();
        Matrix Qn = PtP.solve(A.transpose()).transpose();
        for (Eigen::Index i = 0; i < Qn.rows(); i++) {
            Vector q = Qn.row(i).transpose();
            to_simplex(s_.K, s_.eps, q.data());
            Qn.row(i) = q.transpose();
        }
        const double moved = std::sqrt((Qn - Q).squaredNorm() / static_cast<double>(Q.size()));
        Q = Qn;
        // P from Q, marker by marker: P_j = (Q'Q)^-1 Q' (f_j 1 + W C_j / 2).
        // With a = (Q'Q)^-1 Q'1 and Bm = (Q'Q)^-1 Q'W / 2 made once, each
        // marker costs K (r + 1) products.
        const Eigen::LDLT<Matrix> QtQ = factor(Q.transpose() * Q);
        const Vector a = QtQ.solve(Vector(Q.colwise().sum().transpose()));
        const RowMatrix Bm = QtQ.solve(Matrix(Q.transpose() * W * 0.5));
        pass_.for_each_block([&](size_t j0, size_t j1) {
            for (size_t j = j0; j < j1; j++) {
                if (kinds[j] != MarkerKind::polymorphic) continue;
                const double *c = C.data() + j * r_;
                for (size_t k = 0; k < K_; k++) {
                    double p = f_[j] * a(static_cast<Eigen::Index>(k));
                    const double *b = Bm.data() + k * r_;
                    for (size_t x = 0; x < r_; x++) p += b[x] * c[x];
                    P[j * K_ + k] = std::min(std::max(p, s_.eps), 1.0 - s_.eps);
                }
            }
        });
        if (round > 0 && moved < kAlsTolerance) break;
    }
    out->Q.assign(K_ * ip_, 1.0 / static_cast<double>(K_));
    for (size_t k = 0; k < K_; k++)
        for (size_t i = 0; i < I_; i++)
            out->Q[k * ip_ + i] = Q(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(k));
    return Status();
}

Status Sketcher::run(std::vector<FitPoint> *starts, bool *available)
{
    *available = false;
    if (I_ < 2 || s_.K < 2 || s_.sketches < 1) return Status();
    omega_.assign(M_ * SL_, 0.0);
    // Each sketch's test matrix is its own stream, so sketch s is the same
    // whatever the number of sketches.
    std::vector<double> one(M_ * L_);
    for (size_t s = 0; s < static_cast<size_t>(s_.sketches); s++) {
        random_p(s_.seed, kTestMatrixStream + s, static_cast<int>(L_), s_.first_global_marker, M_, one.data());
        for (size_t j = 0; j < M_; j++)
            for (size_t c = 0; c < L_; c++) omega_[j * SL_ + s * L_ + c] = one[j * L_ + c] - 0.5;
    }
    gram_mode_ = I_ <= s_.gram_individuals;
    TARNIX_RETURN_IF_ERROR(multiply(true));
    if (!counts_) return Status();
    for (int t = 0; t < s_.power_iterations; t++) TARNIX_RETURN_IF_ERROR(multiply(false));
    project_markers();
    starts->assign(static_cast<size_t>(s_.sketches), FitPoint());
    for (size_t s = 0; s < starts->size(); s++) TARNIX_RETURN_IF_ERROR(factor_start(s, &(*starts)[s]));
    *available = true;
    return Status();
}

}  // namespace

Status sketch_starts(FitPasses &pass, const SketchSettings &settings, std::vector<FitPoint> *starts,
                     bool *available)
{
    Sketcher sk(pass, settings);
    return sk.run(starts, available);
}

}  // namespace tarnix
