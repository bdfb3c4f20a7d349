// What every genotype reader must hand back, checked after each fuzz input:
// on success a store whose parts agree; on an error an empty store and a
// message that says something.
#ifndef TARNIX_FUZZ_STORE_CHECK_H
#define TARNIX_FUZZ_STORE_CHECK_H

#include <cstdlib>

#include "genotype_store.h"
#include "status.h"

inline void check_read(const tarnix::Status &st, const tarnix::GenotypeStore &s)
{
    const tarnix::PackedGenotypes &g = s.genotypes;
    if (!st.ok()) {
        if (st.message().empty()) abort();
        if (!s.individuals.empty() || !s.markers.empty() || g.n_markers() != 0 || !g.bytes().empty()) abort();
        return;
    }
    if (g.n_individuals() != s.individuals.size() || g.n_markers() != s.markers.size()) abort();
    if (g.bytes().size() != g.n_markers() * g.bytes_per_marker()) abort();
    // Padding bits after the last individual are zero in every row.
    const size_t used = g.n_individuals() & 3;
    if (used != 0)
        for (size_t j = 0; j < g.n_markers(); ++j)
            if ((g.row(j)[g.bytes_per_marker() - 1] >> (2 * used)) != 0) abort();
}

#endif
