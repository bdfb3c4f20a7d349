// VCF genotype likelihoods through htslib: byte 1 picks the field (even: PL,
// odd: GL), the rest is the file. Beyond crashes, what comes back must be
// usable by the store: one triple per individual and site, each finite,
// non-negative and scaled to a largest value of 1.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "scratch_file.h"
#include "vcf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    const tarnix::VcfLikelihoodField field = (data[0] & 1) ? tarnix::VcfLikelihoodField::gl : tarnix::VcfLikelihoodField::pl;
    const std::string &path = scratch_file("in.vcf", data + 1, size - 1);
    tarnix::VcfLikelihoods v;
    tarnix::ReadReport report;
    const tarnix::Status st = tarnix::read_vcf_likelihoods(path, field, 0, &v, &report);
    if (!st.ok()) {
        if (st.message().empty()) abort();
        if (!v.individuals.empty() || !v.markers.empty() || !v.values.empty()) abort();
        return 0;
    }
    if (v.individuals.empty() || v.markers.empty()) abort();
    if (v.values.size() != v.markers.size() * v.individuals.size() * 3) abort();
    for (size_t t = 0; t < v.values.size(); t += 3) {
        float top = 0.0f;
        for (size_t g = 0; g < 3; g++) {
            const float x = v.values[t + g];
            if (!std::isfinite(x) || x < 0.0f) abort();
            if (x > top) top = x;
        }
        if (top != 1.0f) abort();
    }
    return 0;
}
