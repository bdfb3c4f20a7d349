// An exact-double reference for GL fits: the Beagle file's likelihoods as
// written (no 4-byte store, no scale constant), NGSadmix's EM with SQUAREM
// steps, started from given Q and P (a tarnix run's) and run until an
// iteration gains less than 1e-9 or MAX_ITER. It answers whether the store's
// rounding or the engine's optimiser moved a fit: the tarnix optimum and
// this one's should agree to far below the differences being studied.
//
//   bench_gl_exact FILE.beagle.gz START.Q START.P MAX_ITER OUT_PREFIX
//
// Writes OUT_PREFIX.Q and OUT_PREFIX.P (six decimals) and prints the
// log-likelihood sum ln(l0 (1-h)^2 + 2 l1 h (1-h) + l2 h^2) over the
// informative triples at the start and at the end.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kEps = 1e-5;

struct Data {
    size_t I = 0, M = 0;
    std::vector<double> gl;  // M x I x 3, normalised to sum 1; flat ones marked by flat[]
    std::vector<unsigned char> flat;
};

bool read_beagle(const char *path, Data *d)
{
    gzFile f = gzopen(path, "rb");
    if (f == nullptr) return false;
    std::string line;
    std::vector<char> buf(1 << 20);
    auto getline = [&](std::string *out) {
        out->clear();
        while (true) {
            if (gzgets(f, buf.data(), static_cast<int>(buf.size())) == nullptr) return !out->empty();
            out->append(buf.data());
            if (!out->empty() && out->back() == '\n') {
                out->pop_back();
                return true;
            }
        }
    };
    if (!getline(&line)) return false;
    size_t cols = 1;
    for (char c : line) cols += c == '\t';
    d->I = (cols - 3) / 3;
    while (getline(&line)) {
        if (line.empty()) continue;
        const char *s = line.c_str();
        for (int c = 0; c < 3; c++) s = std::strchr(s, '\t') + 1;
        for (size_t i = 0; i < d->I; i++) {
            double v[3];
            for (int g = 0; g < 3; g++) {
                char *end = nullptr;
                v[g] = std::strtod(s, &end);
                s = *end == '\t' ? end + 1 : end;
            }
            const double sum = v[0] + v[1] + v[2];
            d->flat.push_back(v[0] == v[1] && v[1] == v[2]);
            for (double x : v) d->gl.push_back(x / sum);
        }
        d->M++;
    }
    gzclose(f);
    return true;
}

bool read_matrix(const char *path, size_t rows, size_t K, std::vector<double> *out)
{
    FILE *f = std::fopen(path, "r");
    if (f == nullptr) return false;
    out->assign(rows * K, 0.0);
    for (double &x : *out)
        if (std::fscanf(f, "%lf", &x) != 1) {
            std::fclose(f);
            return false;
        }
    std::fclose(f);
    return true;
}

// One EM update from (Q, P) (I x K and M x K) into (Qn, Pn); returns the
// log-likelihood at (Q, P).
double em(const Data &d, size_t K, const std::vector<double> &Q, const std::vector<double> &P, std::vector<double> *Qn,
          std::vector<double> *Pn)
{
    const size_t I = d.I, M = d.M;
    std::vector<double> qa(I * K, 0.0), pa(K), pb(K);
    std::vector<double> n(I, 0.0);
    double ll = 0.0;
    for (size_t j = 0; j < M; j++) {
        const double *p = &P[j * K];
        std::fill(pa.begin(), pa.end(), 0.0);
        std::fill(pb.begin(), pb.end(), 0.0);
        for (size_t i = 0; i < I; i++) {
            if (d.flat[j * I + i]) continue;
            const double *l = &d.gl[(j * I + i) * 3];
            const double *q = &Q[i * K];
            double h = 0.0;
            for (size_t k = 0; k < K; k++) h += q[k] * p[k];
            const double t0 = l[0] * (1 - h) * (1 - h), t1 = 2 * l[1] * h * (1 - h), t2 = l[2] * h * h;
            const double f = t0 + t1 + t2;
            ll += std::log(f);
            const double g = (t1 + 2 * t2) / f, c = 2.0 - g;
            const double a = g / h, b = c / (1 - h);
            n[i] += 2.0;
            for (size_t k = 0; k < K; k++) {
                const double x = a * q[k] * p[k], y = b * q[k] * (1 - p[k]);
                qa[i * K + k] += x + y;
                pa[k] += x;
                pb[k] += y;
            }
        }
        for (size_t k = 0; k < K; k++) {
            const double s = pa[k] + pb[k];
            (*Pn)[j * K + k] = std::clamp(s > 0 ? pa[k] / s : p[k], kEps, 1 - kEps);
        }
    }
    for (size_t i = 0; i < I; i++)
        for (size_t k = 0; k < K; k++) (*Qn)[i * K + k] = n[i] > 0 ? qa[i * K + k] / n[i] : Q[i * K + k];
    return ll;
}

// Bounds as the engine's: P in [eps, 1 - eps], each Q row on the simplex
// with every entry at least eps.
void bound(size_t K, std::vector<double> *Q, std::vector<double> *P)
{
    for (double &p : *P) p = std::clamp(p, kEps, 1 - kEps);
    for (size_t r = 0; r < Q->size() / K; r++) {
        double s = 0.0;
        for (size_t k = 0; k < K; k++) s += (*Q)[r * K + k] = std::max((*Q)[r * K + k], kEps);
        for (size_t k = 0; k < K; k++) (*Q)[r * K + k] /= s;
    }
}

void write(const std::string &path, const std::vector<double> &x, size_t K)
{
    FILE *f = std::fopen(path.c_str(), "w");
    for (size_t r = 0; r < x.size() / K; r++)
        for (size_t k = 0; k < K; k++) std::fprintf(f, "%.6f%c", x[r * K + k], k + 1 < K ? ' ' : '\n');
    std::fclose(f);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: bench_gl_exact FILE.beagle.gz START.Q START.P MAX_ITER OUT_PREFIX\n");
        return 2;
    }
    Data d;
    if (!read_beagle(argv[1], &d)) {
        std::fprintf(stderr, "bench_gl_exact: cannot read %s\n", argv[1]);
        return 1;
    }
    size_t K = 0;
    {
        FILE *f = std::fopen(argv[2], "r");
        if (f == nullptr) return 1;
        char line[4096];
        if (std::fgets(line, sizeof line, f) == nullptr) return 1;
        for (char *t = std::strtok(line, " \t\n"); t != nullptr; t = std::strtok(nullptr, " \t\n")) K++;
        std::fclose(f);
    }
    std::vector<double> Q, P;
    if (!read_matrix(argv[2], d.I, K, &Q) || !read_matrix(argv[3], d.M, K, &P)) {
        std::fprintf(stderr, "bench_gl_exact: cannot read the start Q or P\n");
        return 1;
    }
    bound(K, &Q, &P);
    const int max_iter = std::atoi(argv[4]);
    std::vector<double> Q1(Q.size()), P1(P.size()), Q2(Q.size()), P2(P.size()), Q3(Q.size()), P3(P.size());
    double ll = em(d, K, Q, P, &Q1, &P1);
    std::printf("start log-likelihood %.6f\n", ll);
    int it = 0;
    for (; it < max_iter; it++) {
        // SQUAREM (Varadhan & Roland's S3) with a stabilising update, kept
        // only when it does not lower the likelihood.
        em(d, K, Q, P, &Q1, &P1);
        em(d, K, Q1, P1, &Q2, &P2);
        double rr = 0.0, vv = 0.0;
        auto acc = [&](const std::vector<double> &x0, const std::vector<double> &x1, const std::vector<double> &x2) {
            for (size_t t = 0; t < x0.size(); t++) {
                const double r = x1[t] - x0[t], v = x2[t] - 2 * x1[t] + x0[t];
                rr += r * r;
                vv += v * v;
            }
        };
        acc(Q, Q1, Q2);
        acc(P, P1, P2);
        const double alpha = vv > 0 ? -std::sqrt(rr / vv) : -1.0;
        auto extrapolate = [&](const std::vector<double> &x0, const std::vector<double> &x1,
                               const std::vector<double> &x2, std::vector<double> *out) {
            for (size_t t = 0; t < x0.size(); t++) {
                const double r = x1[t] - x0[t], v = x2[t] - 2 * x1[t] + x0[t];
                (*out)[t] = x0[t] - 2 * alpha * r + alpha * alpha * v;
            }
        };
        extrapolate(Q, Q1, Q2, &Q3);
        extrapolate(P, P1, P2, &P3);
        bound(K, &Q3, &P3);
        std::vector<double> Q4(Q.size()), P4(P.size()), Q5(Q.size()), P5(P.size());
        const double ll_x = em(d, K, Q3, P3, &Q4, &P4);
        const double ll_2 = em(d, K, Q2, P2, &Q5, &P5);
        double next;
        if (ll_x >= ll_2) {
            Q = Q4, P = P4;
            next = ll_x;
        } else {
            Q = Q5, P = P5;
            next = ll_2;
        }
        const double gain = next - ll;
        ll = next;
        if (it % 20 == 0) {
            std::printf("  iteration %d: %.6f\n", it, ll);
            std::fflush(stdout);
        }
        if (gain < 1e-9) break;
    }
    Q1 = Q, P1 = P;
    ll = em(d, K, Q1, P1, &Q2, &P2);
    std::printf("final log-likelihood %.6f after %d iterations\n", ll, it);
    write(std::string(argv[5]) + ".Q", Q, K);
    write(std::string(argv[5]) + ".P", P, K);
    return 0;
}
