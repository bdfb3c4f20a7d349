/*
 * Builds in-memory test inputs and compares results against them. Simulated allele rows become a
 * packed genotype store, which can then be written as PLINK files or turned into genotype
 * likelihoods by drawing reads. The simulator's truth is flattened into row-major matrices, and an
 * estimated Q is scored against it whatever order its components come in. Random kernel points are
 * made separately, from their own generator. The drawing functions take their randomness from the
 * given seed, so the order of the draws is part of the result.
 */
#include "engine_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numeric>
#include <random>

#include <gsl/gsl_rng.h>

#include "read_model.h"

using namespace tarnix;

GenotypeStore sim_store(const SimSettings &s, SimTruth *truth)
{
    SimData d = simulate(s);
    GenotypeStore st;
    const size_t I = static_cast<size_t>(s.individuals), M = static_cast<size_t>(s.markers);
    st.genotypes = PackedGenotypes(I, M);
    for (size_t i = 0; i < I; i++) {
        Individual ind;
        ind.fid = "FAM" + std::to_string(i + 1);
        ind.iid = "IND" + std::to_string(i + 1);
        st.individuals.push_back(ind);
        const std::vector<char> &row = d.rows[i];
        for (size_t m = 0; m < M; m++) {
            // A row holds two allele characters per marker, so marker 3 sits at indices 6 and 7.
            // If either is '0' the whole genotype stays missing; otherwise the code follows the
            // count of '2's, so '1','2' and '2','1' both become kHet.
            const char a = row[2 * m], b = row[2 * m + 1];
            uint8_t code = kMissing;
            if (a != '0' && b != '0') {
                const int twos = (a == '2') + (b == '2');
                code = twos == 0 ? kHomFirst : twos == 1 ? kHet : kHomSecond;
            }
            st.genotypes.set(m, i, code);
        }
    }
    for (size_t m = 0; m < M; m++) {
        Marker mk;
        mk.chrom = "1";
        mk.name = "snp" + std::to_string(m + 1);
        mk.pos = static_cast<int64_t>(m + 1);
        mk.allele1 = "1";
        mk.allele2 = "2";
        st.markers.push_back(mk);
    }
    if (truth != nullptr) *truth = d.truth;
    return st;
}

void write_bed(const GenotypeStore &store, const std::string &prefix)
{
    std::ofstream bed(prefix + ".bed", std::ios::binary), bim(prefix + ".bim"), fam(prefix + ".fam");
    // PLINK's two magic bytes, then the mode byte for marker-major order, which the packed bytes
    // that follow must already have.
    bed.write("\x6c\x1b\x01", 3);
    bed.write(reinterpret_cast<const char *>(store.genotypes.bytes().data()),
              static_cast<std::streamsize>(store.genotypes.bytes().size()));
    for (const auto &m : store.markers)
        bim << m.chrom << '\t' << m.name << '\t' << m.cm << '\t' << m.pos << '\t' << m.allele1 << '\t' << m.allele2
            << '\n';
    for (const auto &i : store.individuals)
        fam << i.fid << ' ' << i.iid << ' ' << i.father << ' ' << i.mother << ' ' << i.sex << ' ' << i.phenotype
            << '\n';
}

std::vector<double> truth_q(const SimTruth &t)
{
    std::vector<double> q(static_cast<size_t>(t.I * t.K));
    for (int64_t i = 0; i < t.I; i++)
        for (int32_t k = 0; k < t.K; k++) q[static_cast<size_t>(i * t.K + k)] = t.q(k, i);
    return q;
}

std::vector<double> truth_p(const SimTruth &t)
{
    std::vector<double> p(static_cast<size_t>(t.M * t.K));
    for (int64_t m = 0; m < t.M; m++)
        for (int32_t k = 0; k < t.K; k++) p[static_cast<size_t>(m * t.K + k)] = t.p(k, m);
    return p;
}

double matched_q_rmse(const std::vector<double> &q, const SimTruth &t)
{
    const size_t K = static_cast<size_t>(t.K), I = static_cast<size_t>(t.I);
    std::vector<size_t> perm(K);
    // next_permutation reaches every ordering only when it starts from the sorted one. The search
    // makes K! passes over Q, so it suits small K.
    std::iota(perm.begin(), perm.end(), 0);
    double best = INFINITY;
    do {
        double s = 0.0;
        for (size_t i = 0; i < I; i++)
            for (size_t k = 0; k < K; k++) {
                // perm[k] is the estimated column paired with true component k. With K = 2, the
                // second pass compares column 1 with component 0 and column 0 with component 1.
                const double d = q[i * K + perm[k]] - t.q(static_cast<int32_t>(k), static_cast<int64_t>(i));
                s += d * d;
            }
        best = std::min(best, std::sqrt(s / static_cast<double>(I * K)));
    } while (std::next_permutation(perm.begin(), perm.end()));
    return best;
}

tarnix::GlStore read_model_gls(const tarnix::GenotypeStore &g, double depth, uint64_t seed)
{
    tarnix::GlStore s(g.individuals, g.markers);
    gsl_rng *r = gsl_rng_alloc(gsl_rng_mt19937);
    gsl_rng_set(r, seed);
    for (size_t j = 0; j < s.n_markers(); j++)
        for (size_t i = 0; i < s.n_individuals(); i++) {
            const int c = tarnix::second_allele_copies(g.genotypes.get(j, i));
            // Skipped before any reads are drawn, so a missing genotype uses no random numbers and
            // leaves its entry as the constructor set it.
            if (c < 0) continue;
            const ReadCounts reads = draw_reads(r, c, depth, 0.01);
            if (reads.depth() == 0) continue;
            const std::array<double, 3> l = normalised_likelihoods(read_log_likelihoods(reads, 0.01));
            s.set(j, i, l[0], l[1], l[2]);
        }
    gsl_rng_free(r);
    return s;
}

void random_point(int K, size_t I, size_t i_pad, size_t M, uint64_t seed, std::vector<double> *Q,
                  std::vector<double> *P)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.05, 0.95);
    Q->assign(static_cast<size_t>(K) * i_pad, 1.0 / K);
    for (size_t i = 0; i < I; i++) {
        double sum = 0.0;
        // Sums the raw draws before dividing, so normalised entries can leave the drawing range:
        // 0.05, 0.95, 0.95 gives about 0.026 for the first.
        for (int k = 0; k < K; k++) sum += ((*Q)[k * i_pad + i] = u(rng));
        for (int k = 0; k < K; k++) (*Q)[k * i_pad + i] /= sum;
    }
    P->resize(M * static_cast<size_t>(K));
    for (double &p : *P) p = u(rng);
}

RandomPoint::RandomPoint(int K_, size_t I_, size_t M_, uint64_t seed)
    : K(K_), I(I_), ip(tarnix::padded_individuals(I_)), M(M_)
{
    random_point(K, I, ip, M, seed, &Q, &P);
}

tarnix::PointArgs RandomPoint::args() const
{
    tarnix::PointArgs a;
    a.K = K;
    a.n_individuals = I;
    a.i_pad = ip;
    // Q and P are borrowed: the view holds only while this point lives and its vectors are not
    // reallocated.
    a.Q = Q.data();
    a.P = P.data();
    return a;
}

bool same_bits(const std::vector<double> &a, const std::vector<double> &b)
{
    // Comparing bytes tells 0.0 from -0.0 and lets identical NaNs match, unlike ==.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

void write_two_population_bed(const std::string &prefix, int64_t individuals, int64_t markers)
{
    SimSettings s;
    s.individuals = individuals;
    s.markers = markers;
    s.populations = 2;
    s.seed = 5;
    write_bed(sim_store(s, nullptr), prefix);
}
