/*
 * Tests whether a P file's rows fit the study's markers by correlating each marker's observed A2
 * frequency f with h, the frequency P predicts at the study's mean ancestry qbar. check_p_rows
 * first estimates qbar by EM and then takes the correlation, weighted by called alleles;
 * judge_p_rows turns the result into an error or a log line. Sums are combined over the peers
 * before use, so each participant works from the same totals.
 */
#include "p_rows_check.h"

#include <cmath>

#include "allele_counts.h"
#include "format_number.h"

namespace tarnix {

namespace {

// EM steps for qbar: the frequencies pin it down to a few decimals well
// before this, which is all the correlation needs.
constexpr int kQbarSteps = 30;
constexpr double kEps = 1e-6;

// The EM step divides by h and by 1 - h, so h is kept at least 1e-6 away from 0 and 1; a marker
// whose P row is all zeros would otherwise divide by zero.
double clamp(double h) { return h < kEps ? kEps : h > 1 - kEps ? 1 - kEps : h; }

}  // namespace

Status check_p_rows(const PackedGenotypes &g, const std::vector<double> &P, size_t K, Combiner &peers,
                    PRowsCheck *check)
{
    *check = PRowsCheck();
    const size_t M = g.n_markers();
    std::vector<double> f(M, 0.0), n(M, 0.0);
    for (size_t j = 0; j < M; j++) {
        const AlleleCounts c = count_alleles(g, j);
        // n counts called alleles, not individuals. A marker without calls keeps n = 0 and is
        // skipped by both loops below.
        n[j] = static_cast<double>(c.first + c.second);
        if (n[j] > 0) f[j] = static_cast<double>(c.second) / n[j];
    }
    // qbar by EM on the allele counts: each called allele is drawn from
    // component k with probability qbar_k, then with frequency P_jk.
    std::vector<double> q(K, 1.0 / static_cast<double>(K));
    std::vector<ExactSum> sums(K);
    for (int step = 0; step < kQbarSteps; step++) {
        for (ExactSum &s : sums) s.clear();
        for (size_t j = 0; j < M; j++) {
            if (n[j] == 0) continue;
            const double *p = &P[j * K];
            double h = 0;
            for (size_t k = 0; k < K; k++) h += p[k] * q[k];
            h = clamp(h);
            // n * f alleles are A2 and n * (1 - f) are A1; each group is shared among the
            // components in proportion to q_k * p_k or q_k * (1 - p_k). With q = (0.5, 0.5), p =
            // (0.8, 0.2), n = 10 and f = 0.8, h is 0.5, a is 16 and b is 4, so the sums are 6.8
            // and 3.2 and this marker alone would give q = (0.68, 0.32).
            const double a = n[j] * f[j] / h, b = n[j] * (1 - f[j]) / (1 - h);
            for (size_t k = 0; k < K; k++) sums[k].add(q[k] * (a * p[k] + b * (1 - p[k])));
        }
        TARNIX_RETURN_IF_ERROR(peers.combine(sums.data(), K));
        double total = 0;
        for (const ExactSum &s : sums) total += s.value();
        // The total is the combined one, so all participants leave the loop at the same step and
        // their later combine calls still pair up. With no called allele anywhere, q stays
        // uniform.
        if (!(total > 0)) break;
        for (size_t k = 0; k < K; k++) q[k] = sums[k].value() / total;
    }
    // Weighted moments of f and h = P_j . qbar.
    ExactSum m[7];  // markers, w, wf, wh, wff, whh, wfh
    for (size_t j = 0; j < M; j++) {
        if (n[j] == 0) continue;
        double h = 0;
        for (size_t k = 0; k < K; k++) h += P[j * K + k] * q[k];
        const double w = n[j];
        m[0].add(1);
        m[1].add(w);
        m[2].add(w * f[j]);
        m[3].add(w * h);
        m[4].add(w * f[j] * f[j]);
        m[5].add(w * h * h);
        m[6].add(w * f[j] * h);
    }
    TARNIX_RETURN_IF_ERROR(peers.combine(m, 7));
    // The marker count travels as a sum like the others, so it covers every participant's markers
    // with calls.
    check->markers = static_cast<size_t>(m[0].value());
    const double W = m[1].value();
    if (!(W > 0)) return Status();
    const double mf = m[2].value() / W, mh = m[3].value() / W;
    const double vf = m[4].value() / W - mf * mf, vh = m[5].value() / W - mh * mh;
    const double cfh = m[6].value() / W - mf * mh;
    // A constant f or h has no variance to correlate, and rounding can push a variance slightly
    // below zero; both cases give 0 instead of a division by zero or the root of a negative
    // number.
    check->correlation = vf > 0 && vh > 0 ? cfh / std::sqrt(vf * vh) : 0.0;
    return Status();
}

Status judge_p_rows(const PRowsCheck &check, const std::string &p_file, const std::string &missing_bim, bool fixed,
                    std::string *line)
{
    const std::string r = format_number("%.3f", check.correlation);
    const std::string measured = "the study's A2 frequencies correlate at r = " + r + " over " +
                                 std::to_string(check.markers) + " markers with the reference's at the study's mean "
                                                                 "ancestry";
    const std::string failed = p_file + ": its rows do not follow this input's markers in order and orientation (" +
                               measured + "; about 0 for other markers or another order, near -1 for A1/A2 "
                                          "swapped throughout), and there is no " + missing_bim +
                               " to match them by name and alleles: put the .bim of the data P was estimated from "
                               "beside it (cp DATA.bim " + missing_bim +
                               "; tarnix writes PREFIX.bim beside every .P it makes)";
    if (check.correlation < kMinPRowsCorrelation) {
        // A fixed P would carry mismatched rows straight into the result, so it is an error and
        // *line is left untouched. Otherwise P is just the starting point and a warning is enough.
        if (fixed) return Status::error(StatusCode::invalid_input, failed);
        *line = "warning: " + failed + "; the fit starts from them as --init-p asks\n";
        return Status();
    }
    *line = "warning: " + p_file + " has no " + missing_bim +
            " beside it: its rows are taken as this input's markers in order and orientation; " + measured +
            ", which rules out other markers or a wholesale swap but not A1/A2 swapped at some markers (plink "
            "without --keep-allele-order); put the reference's .bim beside it as " + missing_bim +
            " to match by name and alleles\n";
    return Status();
}

}  // namespace tarnix
