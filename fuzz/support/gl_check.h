// What every genotype-likelihood reader must hand back, checked after each
// fuzz input: on success a GL store whose parts agree, every word decoding
// to finite, non-negative weights with a largest of 1; on an error an empty
// store and a message that says something.
#ifndef TARNIX_FUZZ_GL_CHECK_H
#define TARNIX_FUZZ_GL_CHECK_H

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gl_store.h"
#include "status.h"

inline void check_gl_read(const tarnix::Status &st, const tarnix::GlStore &v)
{
    if (!st.ok()) {
        if (st.message().empty()) abort();
        if (!v.empty() || !v.likelihoods.words().empty()) abort();
        return;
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
}

#endif
