/*
 * Reads genotype files by wrapping format and path into an InputSpec for read_genotypes.
 */
#include "embedding.h"

namespace tarnix {

Status read_genotype_files(InputFormat format, const std::string &path, GenotypeStore *store)
{
    InputSpec input;
    input.format = format;
    input.path = path;
    return read_genotypes(input, store, nullptr);
}

}  // namespace tarnix
