// Reading genotype likelihoods into the GL store: the Beagle file (and the
// VCF's PL/GL fields), with the names of a .fam when given.
#ifndef TARNIX_GL_INPUT_H
#define TARNIX_GL_INPUT_H

#include "genotype_input.h"
#include "gl_store.h"
#include "status.h"

namespace tarnix {

// Reads the GL input of `input` (input.likelihoods()) into *store.
Status read_likelihoods(const InputSpec &input, GlStore *store, ReadReport *report);

}  // namespace tarnix

#endif
