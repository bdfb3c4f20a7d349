// What htslib's VCF text parser lets through but a VCF must not hold: a
// record with one column too many (the samples shift by one, the site reads
// flat), a POS that is no number (read as 0), an empty CHROM, a QUAL that
// is no number, and control bytes, which would reach the .bim and .fam that
// tarnix writes.
#ifndef TARNIX_IO_VCF_TEXT_RECORD_H
#define TARNIX_IO_VCF_TEXT_RECORD_H

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnix {

// Why the data line `line` (no newline) of a VCF with `n_samples` sample
// columns is not a record, in words ("wrong number of columns (16);
// expected 15: ..."), or ""
// when the fields checked here are sound. A trailing CR is allowed.
std::string vcf_text_record_fault(std::string_view line, size_t n_samples);

// "CHROM:POS" of a data line as it is written (its first two columns), or
// "" when it has no second column.
std::string vcf_text_record_place(std::string_view line);

}  // namespace tarnix

#endif
