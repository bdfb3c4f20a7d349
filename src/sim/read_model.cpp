// The read model of tarnix-sim's genotype likelihoods.
#include "read_model.h"

#include <algorithm>
#include <cmath>

#include <gsl/gsl_randist.h>

ReadCounts draw_reads(gsl_rng *r, int copies2, double mean_depth, double error)
{
    ReadCounts c;
    const unsigned depth = mean_depth > 0.0 ? gsl_ran_poisson(r, mean_depth) : 0u;
    for (unsigned k = 0; k < depth; k++) {
        // Heterozygotes carry allele "2" on the second copy.
        const bool second_copy = gsl_rng_uniform(r) < 0.5;
        const bool shows2 = second_copy ? copies2 >= 1 : copies2 == 2;
        if (gsl_rng_uniform(r) < error) {
            // Three wrong bases, equally likely: one is the other allele's.
            if (gsl_rng_uniform_int(r, 3) == 0) {
                if (shows2) c.allele1++;
                else c.allele2++;
            } else {
                c.other++;
            }
        } else if (shows2) {
            c.allele2++;
        } else {
            c.allele1++;
        }
    }
    return c;
}

std::array<double, 3> read_log_likelihoods(const ReadCounts &c, double error)
{
    const double match = std::log(1.0 - error), half = std::log((1.0 - error) / 2.0 + error / 6.0),
                 miss = std::log(error / 3.0);
    // A base of neither allele is equally unlikely under every genotype;
    // it is kept so the values are the stated products.
    const double n1 = c.allele1, n2 = c.allele2, no = c.other;
    return {n1 * match + n2 * miss + no * miss, (n1 + n2) * half + no * miss, n1 * miss + n2 * match + no * miss};
}

std::array<double, 3> normalised_likelihoods(const std::array<double, 3> &ln_l)
{
    const double top = std::max({ln_l[0], ln_l[1], ln_l[2]});
    std::array<double, 3> l;
    double sum = 0.0;
    for (int g = 0; g < 3; g++) sum += l[g] = std::exp(ln_l[g] - top);
    for (double &v : l) v /= sum;
    return l;
}

int most_likely_genotype(const std::array<double, 3> &ln_l)
{
    if (ln_l[0] == ln_l[1] && ln_l[1] == ln_l[2]) return -1;
    int best = 0;
    for (int g = 1; g < 3; g++)
        if (ln_l[g] > ln_l[best]) best = g;
    return best;
}

double draw_mean_depth(gsl_rng *r, double depth, double depth_sd)
{
    if (depth_sd <= 0.0) return depth;
    const double shape = depth * depth / (depth_sd * depth_sd), scale = depth_sd * depth_sd / depth;
    return gsl_ran_gamma(r, shape, scale);
}
