/*
 * Reads the environment afresh on each call and returns the first variable that qualifies, Open
 * MPI's before PMI_SIZE and PMI_SIZE before PMIX_SIZE.
 */
#include "mpi_launch.h"

#include <cstdlib>

namespace tarnix {

std::string mpi_launch_sign()
{
    const char *ompi = std::getenv("OMPI_COMM_WORLD_SIZE");
    if (ompi != nullptr && *ompi != '\0') return std::string("OMPI_COMM_WORLD_SIZE=") + ompi;
    for (const char *name : {"PMI_SIZE", "PMIX_SIZE"}) {
        const char *size = std::getenv(name);
        if (size != nullptr && std::atol(size) > 1) return std::string(name) + "=" + size;
    }
    return std::string();
}

}  // namespace tarnix
