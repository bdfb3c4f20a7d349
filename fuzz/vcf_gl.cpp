// VCF genotype likelihoods through htslib: byte 1 picks the field (even: PL,
// odd: GL), the rest is the file.
#include <cstdint>
#include <string>

#include "gl_check.h"
#include "scratch_file.h"
#include "vcf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    const tarnix::VcfField field = (data[0] & 1) ? tarnix::VcfField::gl : tarnix::VcfField::pl;
    const std::string &path = scratch_file("in.vcf", data + 1, size - 1);
    tarnix::GlStore v;
    tarnix::ReadReport report;
    check_gl_read(tarnix::read_vcf_likelihoods(path, field, 0, &v, &report), v);
    return 0;
}
