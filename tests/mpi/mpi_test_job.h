// The job the MPI tests run in (started by their main).
#ifndef TARNIX_MPI_TEST_JOB_H
#define TARNIX_MPI_TEST_JOB_H

#include "mpi_job.h"

const tarnix::MpiJob &test_job();

#endif
