#include "sketch_start.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>

#include <Eigen/Dense>

#include "start_values.h"

namespace tarnix {

namespace {

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
// The products with the data run in single precision, twice the lanes of
// double: the start needs the data's leading subspace, not its last
// digits, and every chunk's terms are still added exactly across chunks.
using RowFloats = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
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

// Markers a worker centres at a time: a block's 512 rows of 20,000
// individuals would hold 82 MB a worker, 64 rows hold 10 MB.
constexpr size_t kChunkMarkers = 64;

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
        std::vector<double> E, freq, draw, Zd;
        RowFloats Ef, Zf, Tf, Gf;
    };
    using ConstMap = Eigen::Map<const RowMatrix>;
    static Eigen::Index ix(size_t n) { return static_cast<Eigen::Index>(n); }

    // Calls f(a, b, E) for the block's markers in chunks [a, b), E the
    // chunk's centred counts (b - a rows of i_pad, single precision) in
    // worker w's buffer; false when the observations have none.
    template <class F>
    bool chunks(size_t j0, size_t j1, int w, F f)
    {
        Work &k = work_[static_cast<size_t>(w)];
        for (size_t a = j0; a < j1; a += kChunkMarkers) {
            const size_t b = std::min(j1, a + kChunkMarkers), n = b - a;
            k.E.resize(n * ip_);
            k.freq.resize(n);
            if (!pass_.centred_counts(a, n, ip_, k.E.data(), k.freq.data(), nullptr, pass_.blocks().scratch(w))) return false;
            k.Ef = ConstMap(k.E.data(), ix(n), ix(ip_)).cast<float>();
            f(a, b, k.Ef);
        }
        return true;
    }
    // Rows [a, b) of the sketches' test matrices side by side (b - a rows
    // of SL) into *out. Each sketch's is its own stream, so sketch s is the
    // same whatever the number of sketches.
    void test_rows(size_t a, size_t b, Work *k, std::vector<double> *out) const
    {
        const size_t n = b - a;
        out->resize(n * SL_);
        k->draw.resize(n * L_);
        for (size_t s = 0; s < static_cast<size_t>(s_.sketches); s++) {
            random_p(s_.seed, kTestMatrixStream + s, static_cast<int>(L_), s_.first_global_marker + a, n, k->draw.data());
            for (size_t j = 0; j < n; j++)
                for (size_t c = 0; c < L_; c++) (*out)[j * SL_ + s * L_ + c] = k->draw[j * L_ + c] - 0.5;
        }
    }
    // Y := E Omega (first) or E E' Y, summed exactly over markers; with
    // the Gram matrix the first also makes it, and the later ones multiply
    // by it without reading the data.
    Status multiply(bool first);
    // Y_ in single precision, for the products.
    RowFloats basis() const { return ConstMap(Y_.data(), ix(SL_), ix(ip_)).cast<float>(); }
    // U_ (each sketch's L x r leading eigenvectors of B B', B = Y_s' E)
    // and W_ (I x r each: Y_s U_s).
    Status directions();
    // C_ (markers x sketches x r: U_s' Y_s' e_j, marker j's coordinates)
    // and f_ (each marker's frequency), in one pass.
    void coordinates();
    // The start of sketch s from its directions.
    Status factor_start(size_t s, FitPoint *out);

    FitPasses &pass_;
    const SketchSettings &s_;
    size_t I_, ip_, M_, L_, SL_, r_, K_;
    std::vector<Work> work_;
    std::vector<double> Y_;      // SL x i_pad: each sketch's basis
    std::vector<Matrix> U_, W_;  // per sketch
    std::vector<double> C_, f_;  // markers x (sketches x r), and markers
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
        ConstMap Y(Yold.data(), ix(SL_), ix(ip_)), G(gram_.data(), ix(I_), ix(ip_));
        Y_.assign(SL_ * ip_, 0.0);
        Eigen::Map<RowMatrix>(Y_.data(), ix(SL_), ix(ip_)).leftCols(ix(I_)).noalias() =
            Y.leftCols(ix(I_)) * G.leftCols(ix(I_));
        for (int s = 0; s < s_.sketches; s++) orthonormalise(static_cast<size_t>(s) * L_, L_, I_, ip_, &Y_);
        return Status();
    }
    // With the Gram matrix, its I rows come first in the sums (the lower
    // triangle only), the sketch's after.
    const size_t g_rows = gram_mode_ ? I_ : 0;
    const RowFloats Yf = first ? RowFloats() : basis();
    Status st = pass_.blocks().individual_sums(
        g_rows + SL_, I_, ip_, gram_mode_ ? 0 : s_.individual_window, false, &sums_,
        [&](size_t j0, size_t j1, int w, const IndividualWindow &win, double *D, double *) {
            Work &k = work_[static_cast<size_t>(w)];
            const auto wn = ix(win.end - win.begin), pad = ix(win.pad), b0 = ix(win.begin);
            const bool ok = chunks(j0, j1, w, [&](size_t a, size_t b, const RowFloats &E) {
                if (first) {
                    test_rows(a, b, &k, &k.Zd);
                    k.Zf = ConstMap(k.Zd.data(), ix(b - a), ix(SL_)).cast<float>();
                } else {
                    k.Zf.noalias() = E * Yf.transpose();
                }
                if (g_rows > 0) {
                    // One window holds every individual here.
                    k.Gf.setZero(ix(I_), ix(I_));
                    k.Gf.selfadjointView<Eigen::Lower>().rankUpdate(E.leftCols(ix(I_)).transpose());
                    for (size_t r = 0; r < I_; r++)
                        for (size_t i = 0; i <= r; i++) D[r * win.pad + i] += k.Gf(ix(r), ix(i));
                }
                k.Tf.noalias() = k.Zf.transpose() * E.middleCols(b0, wn);
                Eigen::Map<RowMatrix>(D + g_rows * win.pad, ix(SL_), pad).leftCols(wn) += k.Tf.cast<double>();
            });
            if (!ok) counts_ = false;
        });
    TARNIX_RETURN_IF_ERROR(st);
    if (!counts_) return Status();
    if (g_rows > 0) {
        gram_.assign(I_ * ip_, 0.0);
        for (size_t r = 0; r < I_; r++)
            for (size_t i = 0; i < I_; i++) gram_[r * ip_ + i] = sums_.total(std::max(r, i) * ip_ + std::min(r, i));
    }
    Y_.assign(SL_ * ip_, 0.0);
    for (size_t c = 0; c < SL_; c++)
        for (size_t i = 0; i < I_; i++) Y_[c * ip_ + i] = sums_.total((g_rows + c) * ip_ + i);
    for (int s = 0; s < s_.sketches; s++) orthonormalise(static_cast<size_t>(s) * L_, L_, I_, ip_, &Y_);
    return Status();
}

Status Sketcher::directions()
{
    const size_t S = static_cast<size_t>(s_.sketches);
    ConstMap Y(Y_.data(), ix(SL_), ix(ip_));
    const RowFloats Yf = basis();
    std::vector<double> gram(S * L_ * L_);
    TARNIX_RETURN_IF_ERROR(pass_.marker_sums(
        gram.size(),
        [&](size_t j0, size_t j1, int w, double *part) {
            Work &k = work_[static_cast<size_t>(w)];
            chunks(j0, j1, w, [&](size_t a, size_t b, const RowFloats &E) {
                k.Zf.noalias() = E * Yf.transpose();
                for (size_t j = 0; j < b - a; j++)
                    for (size_t s = 0; s < S; s++) {
                        const float *z = k.Zf.data() + j * SL_ + s * L_;
                        double *g = part + s * L_ * L_;
                        for (size_t x = 0; x < L_; x++)
                            for (size_t y = 0; y < L_; y++) g[x * L_ + y] += double(z[x]) * double(z[y]);
                    }
            });
        },
        gram.data()));
    U_.assign(S, Matrix());
    W_.assign(S, Matrix());
    for (size_t s = 0; s < S; s++) {
        Eigen::SelfAdjointEigenSolver<Matrix> eig(Matrix(ConstMap(gram.data() + s * L_ * L_, ix(L_), ix(L_))));
        if (eig.info() != Eigen::Success) return Status::error(StatusCode::internal, "the sketch's eigenproblem failed");
        // Eigenvalues come in increasing order: the leading r are the last.
        U_[s] = eig.eigenvectors().rightCols(ix(r_)).rowwise().reverse();
        W_[s] = Y.block(ix(s * L_), 0, ix(L_), ix(I_)).transpose() * U_[s];
    }
    return Status();
}

void Sketcher::coordinates()
{
    const size_t S = static_cast<size_t>(s_.sketches), Sr = S * r_;
    C_.assign(M_ * Sr, 0.0);
    f_.assign(M_, 0.0);
    const RowFloats Yf = basis();
    pass_.blocks().run([&](size_t j0, size_t j1, int w) {
        Work &k = work_[static_cast<size_t>(w)];
        chunks(j0, j1, w, [&](size_t a, size_t b, const RowFloats &E) {
            k.Zf.noalias() = E * Yf.transpose();
            for (size_t j = 0; j < b - a; j++)
                for (size_t s = 0; s < S; s++)
                    Eigen::Map<Vector>(C_.data() + (a + j) * Sr + s * r_, ix(r_)) =
                        U_[s].transpose() *
                        Eigen::Map<const Eigen::VectorXf>(k.Zf.data() + j * SL_ + s * L_, ix(L_)).cast<double>();
            std::copy(k.freq.begin(), k.freq.end(), f_.begin() + static_cast<std::ptrdiff_t>(a));
        });
    });
}

Status Sketcher::factor_start(size_t s, FitPoint *out)
{
    const std::vector<MarkerKind> &kinds = pass_.kinds();
    const size_t Sr = static_cast<size_t>(s_.sketches) * r_;
    const Matrix &W = W_[s];
    const double *C = C_.data() + s * r_;  // marker j's at C + j * Sr
    const auto r = ix(r_), K = ix(K_);
    // The rank-r individual allele frequencies of marker j are
    // f_j + W C_j / 2. Least squares: Q from P, then P from Q, until Q
    // settles (as the peers' starts do), in the rank-r space, never forming
    // the I x M matrix.
    std::vector<double> &P = out->P;
    P.assign(M_ * K_, 0.5);
    random_p(s_.seed, kAlsStartStream + s, s_.K, s_.first_global_marker, M_, P.data());
    Matrix Q = Matrix::Constant(ix(I_), K, 1.0 / static_cast<double>(K_));
    const size_t n_sums = K_ + r_ * K_ + K_ * K_;
    std::vector<double> sums(n_sums);
    for (int round = 0; round < kMaxAlsRounds; round++) {
        TARNIX_RETURN_IF_ERROR(pass_.marker_sums(
            n_sums,
            [&](size_t j0, size_t j1, double *part) {
                for (size_t j = j0; j < j1; j++) {
                    if (kinds[j] != MarkerKind::polymorphic) continue;
                    const double *p = P.data() + j * K_, *c = C + j * Sr;
                    for (size_t k = 0; k < K_; k++) part[k] += f_[j] * p[k];
                    for (size_t a = 0; a < r_; a++)
                        for (size_t k = 0; k < K_; k++) part[K_ + a * K_ + k] += c[a] * p[k];
                    for (size_t k = 0; k < K_; k++)
                        for (size_t l = 0; l < K_; l++) part[K_ + r_ * K_ + k * K_ + l] += p[k] * p[l];
                }
            },
            sums.data()));
        Eigen::Map<const Vector> FtP(sums.data(), K);
        ConstMap CtP(sums.data() + K_, r, K);
        const Eigen::LDLT<Matrix> PtP = factor(ConstMap(sums.data() + K_ + r_ * K_, K, K));
        const Matrix A = (W * CtP * 0.5).rowwise() + FtP.transpose();
        Matrix Qn = PtP.solve(A.transpose()).transpose();
        for (Eigen::Index i = 0; i < Qn.rows(); i++) {
            Vector q = Qn.row(i).transpose();
            to_simplex(s_.K, s_.eps, q.data());
            Qn.row(i) = q.transpose();
        }
        const double moved = std::sqrt((Qn - Q).squaredNorm() / static_cast<double>(Q.size()));
        Q = Qn;
        // P from Q, marker by marker: P_j = (Q'Q)^-1 Q' (f_j 1 + W C_j / 2);
        // with a = (Q'Q)^-1 Q'1 and Bm = (Q'Q)^-1 Q'W / 2 made once, each
        // marker costs K (r + 1) products.
        const Eigen::LDLT<Matrix> QtQ = factor(Q.transpose() * Q);
        const Vector a = QtQ.solve(Vector(Q.colwise().sum().transpose()));
        const RowMatrix Bm = QtQ.solve(Matrix(Q.transpose() * W * 0.5));
        pass_.for_each_block([&](size_t j0, size_t j1) {
            for (size_t j = j0; j < j1; j++) {
                if (kinds[j] != MarkerKind::polymorphic) continue;
                const double *c = C + j * Sr;
                for (size_t k = 0; k < K_; k++) {
                    double p = f_[j] * a(ix(k));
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
        for (size_t i = 0; i < I_; i++) out->Q[k * ip_ + i] = Q(ix(i), ix(k));
    return Status();
}

Status Sketcher::run(std::vector<FitPoint> *starts, bool *available)
{
    *available = false;
    if (I_ < 2 || s_.K < 2 || s_.sketches < 1) return Status();
    gram_mode_ = I_ <= s_.gram_individuals;
    TARNIX_RETURN_IF_ERROR(multiply(true));
    if (!counts_) return Status();
    for (int t = 0; t < s_.power_iterations; t++) TARNIX_RETURN_IF_ERROR(multiply(false));
    gram_ = std::vector<double>();
    TARNIX_RETURN_IF_ERROR(directions());
    coordinates();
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
