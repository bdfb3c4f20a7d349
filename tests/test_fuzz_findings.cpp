// Inputs the fuzz harnesses (fuzz/) found to break a reader, minimised, in
// tests/data/fuzz/. Each must now be refused with a message naming its
// fault, and leave nothing behind; the sanitizer build would report the
// original fault (a null pointer read, for instance) as it happened.
#include <string>

#include <gtest/gtest.h>

#include "genotype_input.h"

namespace {

TEST(FuzzFindings, ReadersRefuseWithAMessage)
{
    struct Case {
        const char *file;  // in tests/data/fuzz/
        tarnix::InputFormat format;
        const char *message;  // part of the error message
    } cases[] = {
        // A record of CHROM and POS only: htslib parses it without an error
        // code but with no alleles, and REF was read through a null pointer;
        // the count of its columns now refuses it before htslib parses it.
        {"vcf-record-without-ref.vcf", tarnix::InputFormat::vcf, "malformed record (wrong number of columns (2); expected 10"},
        // A POS beyond 64 bits: htslib saturates it at the largest value,
        // and the 1-based position in messages and records overflowed.
        // A call with a wide allele index makes htslib store GT as 16-bit
        // values at an odd offset; they were read through a misaligned
        // pointer, in decoding and again in the message.
        // The fuzzer's record also has columns beyond its samples, refused
        // by their count; the same call in a record of the right width
        // reaches the decoding.
        {"vcf-gt-wide-integers-unaligned.vcf", tarnix::InputFormat::vcf, "record 1:100 (line 5): malformed record (wrong number of columns (22)"},
        {"vcf-gt-wide-integers-well-formed.vcf", tarnix::InputFormat::vcf, "sample S3: GT '1/10/200'"},
        {"vcf-position-beyond-64-bits.vcf", tarnix::InputFormat::vcf, "record 1:(beyond 2^63)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = std::string(TARNIX_SOURCE_DIR) + "/tests/data/fuzz/" + c.file;
        tarnix::GenotypeStore store;
        tarnix::ReadReport report;
        const tarnix::Status st = tarnix::read_genotypes({c.format, path}, &store, &report);
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.code(), tarnix::StatusCode::invalid_input);
        EXPECT_NE(st.message().find(c.message), std::string::npos) << st.message();
        EXPECT_NE(st.message().find(path), std::string::npos) << st.message();
        EXPECT_TRUE(store.individuals.empty() && store.markers.empty());
    }
}

}  // namespace
