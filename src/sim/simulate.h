// tarnix-sim: draws genotype data from the admixture model that tarnix fits
// and writes it in the files tarnix reads, with the truth beside it.
//
// Order of the random draws (one mt19937 stream seeded with `seed`), fixed so
// that one seed always gives the same files byte for byte:
//   1. markers m = 0..M-1: one uniform u, ancestral p = 0.05 + 0.9 u; then
//      for k = 0..K-1 one gsl_ran_beta(p(1-F)/F, (1-p)(1-F)/F) -> P[k][m];
//   2. individuals i = 0..I-1: the unadmixed ones (the first U * K, U per
//      population in population order) take no draw; every other one takes
//      one gsl_ran_dirichlet(alpha, ..., alpha) -> Q column i;
//   3. individuals i = 0..I-1, one row at a time:
//      a. genotypes: for m = 0..M-1, for each of the two allele copies: one
//         uniform picks the population (first k whose running sum of Q[.][i]
//         exceeds it; the last k of positive weight when rounding leaves the
//         sum below it), one uniform gives allele "2" when below P[k][m];
//      b. masking (only when a missing rate is positive): for m = 0..M-1 one
//         uniform v; v < missing drops both alleles, else v < missing +
//         half-missing drops one, the first copy when a further uniform is
//         below 0.5, else the second. A row left with fewer than min(M, 10)
//         non-missing alleles is masked again from its own genotypes (the
//         genotypes of a. are kept); see RowSampler for the limit.
#ifndef TARNIX_SIM_SIMULATE_H
#define TARNIX_SIM_SIMULATE_H

#include <cstdint>
#include <string>
#include <vector>

#include <gsl/gsl_rng.h>

// Everything that decides a data set. Defaults make a small, clean one.
struct SimSettings {
    int64_t individuals = 100;  // I >= 1
    int64_t markers = 1000;     // M >= 1
    int32_t populations = 3;    // K >= 1
    double fst = 0.1;           // 0 < F < 1
    double alpha = 1.0;         // Dirichlet concentration, > 0
    int64_t unadmixed = 0;      // per population; unadmixed * K <= I
    double missing = 0.0;       // rate of genotypes with both alleles missing
    double half_missing = 0.0;  // rate with one allele missing; sum <= 1
    uint64_t seed = 1;          // 0 .. 2^32 - 1 (mt19937 uses 32 bits; 0 acts as 4357)
    // Genotype likelihoods from simulated reads (gl_files.h); none unless a
    // format is chosen, which needs depth > 0.
    double depth = 0.0;         // mean read depth per individual and site
    double depth_sd = 0.0;      // sd of the individuals' mean depths; 0: all at depth
    double error = 0.01;        // per-read base error rate, 0 < E < 0.75
    bool gl_beagle = false;     // write PREFIX.beagle.gz
    bool gl_vcf = false;        // write PREFIX.vcf.gz
};

// Returns "" when `s` is usable, else a one-line reason naming the option.
std::string check_settings(const SimSettings &s);

// Largest individual or marker count: the reader and its parameter file
// hold both in 32 bits.
constexpr int64_t SIM_MAX_COUNT = 2147483647;

// The model's parameters: P (K x M, frequency of allele "2") and Q (K x I).
struct SimTruth {
    int32_t K = 0;
    int64_t I = 0, M = 0;
    std::vector<double> ancestral;  // M ancestral frequencies p
    std::vector<double> P;          // P[k * M + m]
    std::vector<double> Q;          // Q[k * I + i]; each column sums to 1
    std::vector<int32_t> pop;       // I entries: 0..K-1 unadmixed, -1 admixed

    double p(int32_t k, int64_t m) const { return P[static_cast<size_t>(k) * static_cast<size_t>(M) + static_cast<size_t>(m)]; }
    double q(int32_t k, int64_t i) const { return Q[static_cast<size_t>(k) * static_cast<size_t>(I) + static_cast<size_t>(i)]; }
};

// Allocates the settings' generator (mt19937, seeded with s.seed; never the
// GSL_RNG_TYPE choice, so that files do not depend on the environment).
// The caller releases it with gsl_rng_free.
gsl_rng *sim_rng(const SimSettings &s);

// Draws P and Q (steps 1 and 2 of the order above) from `r`.
// Needs check_settings(s) == "".
SimTruth draw_truth(const SimSettings &s, gsl_rng *r);

// Minimum non-missing alleles tarnix demands of each individual (row) and
// each marker (column): min(M, 10) and min(I, 10).
int32_t row_need(int64_t M);
int32_t col_need(int64_t I);

// Number of masking attempts of a row before the last attempt, which keeps
// alleles wherever the row would otherwise fall short.
constexpr int32_t SIM_MASK_TRIES = 100;

// Step 3: draws the rows one after the other, keeping only O(M) state.
// Every row it returns, and every marker once all I rows are out, has the
// non-missing alleles tarnix demands: a row's masking is drawn again (up to
// SIM_MASK_TRIES times) when the row would fall short, and a genotype keeps
// alleles the masking drew away when its row (on the last try) or its marker
// (over the rows still to come) could otherwise not reach its minimum. With
// --missing 1 no try can pass, so the last one comes first.
// Such kept alleles are counted in forced_*; with ordinary rates they are 0.
class RowSampler {
  public:
    // `truth` and `r` must outlive the sampler; `r` continues after draw_truth.
    RowSampler(const SimSettings &s, const SimTruth &truth, gsl_rng *r);

    // Draws the next individual's row into `alleles`: 2 M characters, the
    // two copies of marker m at 2m and 2m + 1, each '0' (missing), '1' or
    // '2'. Needs rows_done() < I.
    void next(std::vector<char> &alleles);

    int64_t rows_done() const { return row_; }
    int64_t forced_genotypes() const { return forced_genotypes_; }
    int64_t forced_individuals() const { return forced_individuals_; }

  private:
    void draw_genotypes(std::vector<char> &alleles);
    bool mask(const std::vector<char> &full, std::vector<char> &out, bool last_try);

    const SimSettings &s_;
    const SimTruth &t_;
    gsl_rng *r_;
    int64_t row_ = 0;
    std::vector<int32_t> colcount_;  // non-missing alleles per marker so far, capped at col_need
    std::vector<char> full_;         // the current row before masking
    std::vector<double> cum_;        // running sums of the current Q column
    int64_t forced_try_ = 0;         // genotypes kept by the rules in the latest try
    int64_t forced_genotypes_ = 0, forced_individuals_ = 0;
};

// A whole data set in memory, for tests and small benchmarks (I x 2M bytes).
struct SimData {
    SimTruth truth;
    std::vector<std::vector<char>> rows;  // as RowSampler::next
    int64_t forced_genotypes = 0, forced_individuals = 0;
};

// Draws the data set of `s`, exactly as write_dataset writes it.
// Needs check_settings(s) == "".
SimData simulate(const SimSettings &s);

// ---- file layout -----------------------------------------------------------

// The six leading fields of individual i (from 0), each followed by one
// space: "FAM<i+1> IND<i+1> 0 0 0 -9 ".
std::string ped_header(int64_t i);

// Appends to `line` the genotype section of one row: "a b" per marker,
// single spaces between markers, a line feed after the last.
void append_genotypes(const std::vector<char> &alleles, std::string &line);

// One line of the individual file: the two IDs, a blank, the label k + 1
// for an unadmixed individual of population k (pop >= 0), the line feed.
std::string indiv_line(int64_t i, int32_t pop);

// The parameter file for the data set whose genotype file is `ped_name`
// (as written into GenotypeFile: it must contain no '"' and no line break,
// and the line must fit tarnix's 254 characters; see params_name_problem).
std::string params_text(const SimSettings &s, const std::string &ped_name);

// Returns "" when `ped_name` can stand in the parameter file, else why not.
std::string params_name_problem(const std::string &ped_name);

// The basename of "PREFIX.ped": what a user in PREFIX's directory types.
std::string ped_basename(const std::string &prefix);

// The suffixes of the five files, in the order write_dataset opens them.
extern const char *const SIM_SUFFIXES[5];

// What write_dataset reports besides the files.
struct SimReport {
    int64_t forced_genotypes = 0, forced_individuals = 0;
};

// Writes PREFIX.ped, .params, .indiv, .Q.true and .P.true for `s`, streaming
// the genotypes (memory O(K (I + M) + M)); with likelihood files asked for,
// also those (gl_files.h), which keep the genotypes in memory (I x M bytes). Returns "" on success; otherwise
// a message, and the files it had created are removed.
std::string write_dataset(const SimSettings &s, const std::string &prefix, SimReport *report);

#endif
