/*
 * Builds the genotype, P and Q matrices of the kernel tests, from literal codes or from the
 * simulator. Genotypes fill one row-major block, and index_rows() then adds a pointer to the start
 * of each row for G(). Those pointers aim into the block, so they are set only once it has its
 * final size. Settings the simulator rejects raise std::invalid_argument before anything is drawn.
 */
#include "fixtures.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "nrutil.h"
#include "simulate.h"

static void index_rows(GenoData &d)
{
    d.rows.resize((size_t)d.I);
    for (int64_t i = 0; i < d.I; i++) d.rows[(size_t)i] = d.block.data() + i * d.M;
}

GenoData make_geno(const std::vector<std::vector<int>> &rows)
{
    GenoData d;
    d.I = (int64_t)rows.size();
    d.M = rows.empty() ? 0 : (int64_t)rows[0].size();
    for (const auto &r : rows)
        for (int g : r) d.block.push_back((geno_t)g);
    index_rows(d);
    return d;
}

// The code of one genotype from its two allele characters, in either order.
static geno_t code_of(char a, char b)
{
    // Since '0' < '1' < '2', ordering the pair leaves each combination one spelling to test: "2 0"
    // becomes "0 2" and gives 4, "2 1" becomes "1 2" and gives 1.
    if (a > b) std::swap(a, b);
    if (a == '0') return b == '0' ? GENO_MISSING : b == '1' ? (geno_t)3 : (geno_t)4;
    return a == '1' ? (b == '1' ? (geno_t)0 : (geno_t)1) : (geno_t)2;
}

GenoData geno_from_alleles(const std::vector<std::vector<char>> &rows)
{
    GenoData d;
    d.I = (int64_t)rows.size();
    d.M = rows.empty() ? 0 : (int64_t)rows[0].size() / 2;
    d.block.resize((size_t)(d.I * d.M));
    for (int64_t i = 0; i < d.I; i++)
        for (int64_t m = 0; m < d.M; m++)
            d.block[(size_t)(i * d.M + m)] = code_of(rows[(size_t)i][(size_t)(2 * m)], rows[(size_t)i][(size_t)(2 * m + 1)]);
    index_rows(d);
    return d;
}

static SimSettings settings(int64_t I, int64_t M, int32_t K, uint64_t seed)
{
    SimSettings s;
    s.individuals = I;
    s.markers = M;
    s.populations = K;
    s.seed = seed;
    return s;
}

GenoData random_geno(int64_t I, int64_t M, int32_t K, uint64_t seed, double missing, double half)
{
    SimSettings s = settings(I, M, K, seed);
    s.missing = missing;
    s.half_missing = half;
    const std::string bad = check_settings(s);
    if (!bad.empty()) throw std::invalid_argument("random_geno: " + bad);
    return geno_from_alleles(simulate(s).rows);
}

// dmatrix() takes inclusive index bounds, hence the - 1; the destructor must pass the same bounds
// back.
Mat::Mat(int32_t r, int64_t c) : rows(r), cols(c), m(dmatrix(0, r - 1, 0, (int32_t)c - 1)) {}

// The delegated constructor allocates separate storage, so each copy frees its own. Copying row by
// row assumes nothing about how rows lie relative to each other.
Mat::Mat(const Mat &o) : Mat(o.rows, o.cols)
{
    for (int32_t r = 0; r < rows; r++) memcpy(m[r], o.m[r], sizeof(double) * (size_t)cols);
}

Mat::~Mat() { free_dmatrix(m, 0, rows - 1, 0, (int32_t)cols - 1); }

bool Mat::same_bits(const Mat &o) const
{
    // Shapes must agree first, or memcmp() would read past the smaller matrix.
    if (rows != o.rows || cols != o.cols) return false;
    for (int32_t r = 0; r < rows; r++)
        if (memcmp(m[r], o.m[r], sizeof(double) * (size_t)cols) != 0) return false;
    return true;
}

void random_start(Mat &P, Mat &Q, uint64_t seed)
{
    // Both matrices are component first, so their columns give the individuals (Q) and markers
    // (P).
    const SimSettings s = settings(Q.cols, P.cols, P.rows, seed);
    const std::string bad = check_settings(s);
    if (!bad.empty() || Q.rows != P.rows) throw std::invalid_argument("random_start: " + bad);
    gsl_rng *r = sim_rng(s);
    const SimTruth t = draw_truth(s, r);
    gsl_rng_free(r);
    for (int32_t k = 0; k < P.rows; k++) {
        for (int64_t m = 0; m < P.cols; m++) P[k][m] = t.p(k, m);
        for (int64_t i = 0; i < Q.cols; i++) Q[k][i] = t.q(k, i);
    }
}

std::vector<int32_t> ind_counts(GenoData &d)
{
    std::vector<int32_t> c((size_t)d.I, 0);
    for (int64_t i = 0; i < d.I; i++)
        for (int64_t m = 0; m < d.M; m++) c[(size_t)i] += allelect[d.rows[(size_t)i][m]];
    return c;
}

std::vector<int32_t> marker_counts(GenoData &d)
{
    std::vector<int32_t> c((size_t)d.M, 0);
    for (int64_t i = 0; i < d.I; i++)
        for (int64_t m = 0; m < d.M; m++) c[(size_t)m] += allelect[d.rows[(size_t)i][m]];
    return c;
}
