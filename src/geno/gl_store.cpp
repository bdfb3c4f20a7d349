/*
 * Packs linear likelihood triples into 32-bit words and unpacks them again. encode_gl doubles the
 * middle likelihood, divides by the largest weight and has code_of turn the other two into
 * log-step codes; decode_gl looks those codes up in a table built once, on first use. A GlStore
 * starts out flat, so gl_from_genotypes writes only the called genotypes.
 */
#include "gl_store.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace tarnix {
namespace {

uint32_t code_of(double ratio)
{
    if (!(ratio > 0.0)) return kGlZeroCode;
    const double c = std::nearbyint(-std::log(ratio) / kGlLogStep);
    // A ratio of 1e-30 gives about 47155, past the 15 bits of a code; without this test it would
    // spill into neighbouring bits.
    if (!(c < static_cast<double>(kGlZeroCode))) return kGlZeroCode;
    return c <= 0.0 ? 0u : static_cast<uint32_t>(c);
}

struct CodeTable {
    double v[kGlZeroCode + 1];
    CodeTable()
    {
        for (uint32_t c = 0; c < kGlZeroCode; c++) v[c] = std::exp(-static_cast<double>(c) * kGlLogStep);
        v[kGlZeroCode] = 0.0;
    }
};

}  // namespace

uint32_t encode_gl(double l0, double l1, double l2)
{
    for (double x : {l0, l1, l2})
        if (!std::isfinite(x) || x < 0.0) throw std::invalid_argument("genotype likelihood negative or not finite");
    if (l0 == l1 && l1 == l2 && l0 > 0.0) return kGlFlat;
    // A quarter of each where doubling l1 would overflow.
    const double s = l1 > 1e300 ? 0.25 : 1.0;
    const double l[3] = {s * l0, 2.0 * s * l1, s * l2};
    int top = 0;
    for (int g = 1; g < 3; g++)
        if (l[g] > l[top]) top = g;
    if (!(l[top] > 0.0)) throw std::invalid_argument("genotype likelihoods all zero");
    uint32_t word = static_cast<uint32_t>(top), shift = 2;
    for (int g = 0; g < 3; g++) {
        if (g == top) continue;
        // For (0.9, 0.09, 0.01) the weights are 0.9, 0.18, 0.01: top is 0 and the ratios 0.2 and
        // 0.0111 become codes 1099 and 3072.
        word |= code_of(l[g] / l[top]) << shift;
        shift += kGlCodeBits;
    }
    // Equal weights (l = (1, 1/2, 1)) would give the flat word: the same
    // weights with the middle one named the largest.
    return word == kGlFlat ? 1u : word;
}

const double *gl_code_values()
{
    static const CodeTable table;
    return table.v;
}

void decode_gl(uint32_t word, double out[3])
{
    if (word == kGlFlat) {
        out[0] = out[2] = 0.5;
        out[1] = 1.0;
        return;
    }
    const double *v = gl_code_values();
    const unsigned top = word & 3u;
    // b needs no mask, as its code fills the highest 15 bits.
    const double a = v[(word >> 2) & kGlZeroCode], b = v[word >> (2 + kGlCodeBits)];
    // The two others in genotype order.
    out[0] = top == 0 ? 1.0 : a;
    out[1] = top == 1 ? 1.0 : top == 0 ? a : b;
    out[2] = top == 2 ? 1.0 : b;
}

// likelihoods is declared last, so the sizes come from members already filled, not from the
// moved-from parameters.
GlStore::GlStore(std::vector<Individual> inds, std::vector<Marker> marks)
    : individuals(std::move(inds)), markers(std::move(marks)), likelihoods(individuals.size(), markers.size())
{
}

GlStore::GlStore(std::vector<Individual> inds, std::vector<Marker> marks, std::vector<uint32_t> words)
    : individuals(std::move(inds)), markers(std::move(marks)),
      likelihoods(individuals.size(), markers.size(), std::move(words))
{
}

void GlStore::decode(size_t marker, size_t individual, double out[3]) const
{
    weights(marker, individual, out);
    // Undoes the doubling in encode_gl; a flat word becomes three halves and so three thirds.
    out[1] *= 0.5;
    const double s = out[0] + out[1] + out[2];
    for (int g = 0; g < 3; g++) out[g] /= s;
}

GlStore gl_from_genotypes(const GenotypeStore &g)
{
    GlStore s(g.individuals, g.markers);
    static const double indicator[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (size_t j = 0; j < s.n_markers(); j++) {
        for (size_t i = 0; i < s.n_individuals(); i++) {
            const int c = second_allele_copies(g.genotypes.get(j, i));
            if (c < 0) continue;  // flat already
            s.set(j, i, indicator[c][0], indicator[c][1], indicator[c][2]);
        }
    }
    return s;
}

}  // namespace tarnix
