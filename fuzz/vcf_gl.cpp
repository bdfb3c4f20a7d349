// VCF genotype likelihoods through htslib: byte 1 picks the field (even: PL,
// odd: GL), the rest is the file. Beyond crashes, what comes back must be
// a consistent store: one word per individual and site, each decoding to
// finite, non-negative weights with a largest of 1.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "scratch_file.h"
#include "vcf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    const tarnix::VcfField field = (data[0] & 1) ? tarnix::VcfField::gl : tarnix::VcfField::pl;
    const std::string &path = scratch_file("in.vcf", data + 1, size - 1);
    tarnix::GlStore v;
    tarnix::ReadReport report;
    const tarnix::Status st = tarnix::read_vcf_likelihoods(path, field, 0, &v, &report);
    if (!st.ok()) {
        if (st.message().empty()) abort();
        if (!v.empty() || !v.likelihoods.words().empty()) abort();
        return 0;
    }
    if (v.individuals.empty() || v.markers.empty()) abort();
    if (v.likelihoods.n_individuals() != v.individuals.size() || v.likelihoods.n_markers() != v.markers.size()) abort();
    if (v.likelihoods.words().size() != v.markers.size() * v.individuals.size()) abort();
    for (size_t j = 0; j < v.n_markers(); j++)
        for (size_t i = 0; i < v.n_individuals(); i++) {
            double w[3];
            v.weights(j, i, w);
            double top = 0.0;
            for (double x : w) {
                if (!std::isfinite(x) || x < 0.0) abort();
                top = std::max(top, x);
            }
            if (top != 1.0) abort();
        }
    return 0;
}
