/*
 * Fst is a ratio of sums, so the numerator and denominator of each pair are added up over the
 * local markers, combined across the peers, and divided only afterwards. The table printer works
 * on the finished matrix and needs no peers.
 */
#include "divergence.h"

#include "format_number.h"

namespace tarnix {

Status fst_between_components(const std::vector<double> &p, size_t K, Combiner &peers, std::vector<double> *fst)
{
    // K = 0 gives no markers instead of a division by zero.
    const size_t M = K > 0 ? p.size() / K : 0;
    // Numerator and denominator of each pair, upper triangle; exact sums
    // make the result independent of how markers are split among
    // participants.
    std::vector<ExactSum> sums(K * K * 2);
    for (size_t a = 0; a < K; a++)
        for (size_t b = a + 1; b < K; b++) {
            double num = 0, den = 0;
            for (size_t j = 0; j < M; j++) {
                const double pa = p[j * K + a], pb = p[j * K + b];
                num += (pa - pb) * (pa - pb);
                den += pa * (1 - pb) + pb * (1 - pa);
            }
            sums[(a * K + b) * 2].add(num);
            sums[(a * K + b) * 2 + 1].add(den);
        }
    // A participant without markers still joins in, with zero sums; the array's length depends on
    // K alone.
    TARNIX_RETURN_IF_ERROR(peers.combine(sums.data(), sums.size()));
    fst->assign(K * K, 0.0);
    for (size_t a = 0; a < K; a++)
        for (size_t b = a + 1; b < K; b++) {
            const double den = sums[(a * K + b) * 2 + 1].value();
            // One marker with frequencies 0.2 and 0.6 gives 0.16 / (0.08 + 0.48), about 0.286.
            const double v = den > 0 ? sums[(a * K + b) * 2].value() / den : 0.0;
            (*fst)[a * K + b] = (*fst)[b * K + a] = v;
        }
    return Status();
}

std::string admixture_fst_table(const std::vector<double> &fst, size_t K)
{
    std::string s = "Fst divergences between estimated populations: \n\t";
    for (size_t a = 0; a < K; a++) s += "Pop" + std::to_string(a) + "\t";
    s += "\n";
    for (size_t a = 0; a < K; a++) {
        s += "Pop" + std::to_string(a) + "\t";
        for (size_t b = 0; b < a; b++) s += format_number("%.3f", fst[a * K + b]) + "\t";
        s += "\n";
    }
    return s;
}

}  // namespace tarnix
