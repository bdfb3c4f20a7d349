#include "fixtures.h"

#include <cmath>
#include <cstring>
#include <random>

#include "nrutil.h"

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

GenoData random_geno(int64_t I, int64_t M, int32_t K, uint64_t seed, double missing, double half)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> freq((size_t)(K * M));
    for (double &f : freq) f = 0.05 + 0.9 * u(rng);
    GenoData d;
    d.I = I;
    d.M = M;
    d.block.resize((size_t)(I * M));
    std::vector<double> q((size_t)K);
    for (int64_t i = 0; i < I; i++) {
        double s = 0.0;
        for (double &x : q) s += (x = -std::log(1.0 - u(rng)));  // Dirichlet(1) via exponentials
        for (double &x : q) x /= s;
        for (int64_t m = 0; m < M; m++) {
            int twos = 0;
            for (int copy = 0; copy < 2; copy++) {
                double r = u(rng), acc = 0.0;
                int32_t k = 0;
                while (k < K - 1 && r >= (acc += q[(size_t)k])) k++;
                twos += u(rng) < freq[(size_t)(k * M + m)];
            }
            double v = u(rng);
            geno_t g = (geno_t)twos;
            if (v < missing)
                g = GENO_MISSING;
            else if (v < missing + half)
                g = (geno_t)(twos == 0 ? 3 : twos == 2 ? 4 : (u(rng) < 0.5 ? 3 : 4));
            d.block[(size_t)(i * M + m)] = g;
        }
    }
    index_rows(d);
    return d;
}

Mat::Mat(int32_t r, int64_t c) : rows(r), cols(c), m(dmatrix(0, r - 1, 0, (int32_t)c - 1)) {}

Mat::Mat(const Mat &o) : Mat(o.rows, o.cols)
{
    for (int32_t r = 0; r < rows; r++) memcpy(m[r], o.m[r], sizeof(double) * (size_t)cols);
}

Mat::~Mat() { free_dmatrix(m, 0, rows - 1, 0, (int32_t)cols - 1); }

bool Mat::same_bits(const Mat &o) const
{
    if (rows != o.rows || cols != o.cols) return false;
    for (int32_t r = 0; r < rows; r++)
        if (memcmp(m[r], o.m[r], sizeof(double) * (size_t)cols) != 0) return false;
    return true;
}

void random_start(Mat &P, Mat &Q, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int32_t k = 0; k < P.rows; k++)
        for (int64_t m = 0; m < P.cols; m++) P[k][m] = 0.05 + 0.9 * u(rng);
    for (int64_t i = 0; i < Q.cols; i++) {
        double s = 0.0;
        for (int32_t k = 0; k < Q.rows; k++) s += (Q[k][i] = 0.1 + u(rng));
        for (int32_t k = 0; k < Q.rows; k++) Q[k][i] /= s;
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
