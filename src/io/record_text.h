// IDs, names and alleles are written back out: to the .fam and .bim a run
// leaves beside its results, the .irem and .exclude lists, the report.
// A control byte (NUL included) or a blank inside one would make those
// files misread by every tool that splits them at whitespace, so such
// text is refused as the input is read, whatever its format.
#ifndef TARNIX_IO_RECORD_TEXT_H
#define TARNIX_IO_RECORD_TEXT_H

#include <string>
#include <vector>

#include "genotype_store.h"
#include "status.h"

namespace tarnix {

// An invalid_input error naming `individuals_file` (or `markers_file`), the
// individual's (or marker's) number from 1, the field and the byte, for the
// first field holding a byte below 0x21 (control bytes, space) or 0x7f.
Status check_record_text(const std::vector<Individual> &individuals, const std::string &individuals_file,
                         const std::vector<Marker> &markers, const std::string &markers_file);

}  // namespace tarnix

#endif
