#include "mpi_job.h"

#include <mpi.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <time.h>

namespace tarnix {

namespace {

// MPI counts are ints: large arrays go in slices of this many elements.
constexpr size_t kMaxCount = static_cast<size_t>(INT_MAX) / 2;

// The reduction of Exact128 values: 128-bit addition with carry, wrapping
// modulo 2^128 as the engine's integers do.
void add_exact128(void *in, void *inout, int *len, MPI_Datatype *)
{
    const Exact128 *a = static_cast<const Exact128 *>(in);
    Exact128 *b = static_cast<Exact128 *>(inout);
    for (int i = 0; i < *len; i++) {
        const uint64_t lo = a[i].lo + b[i].lo;
        b[i].hi = a[i].hi + b[i].hi + (lo < a[i].lo ? 1u : 0u);
        b[i].lo = lo;
    }
}

Status mpi_failure(const char *what, int code)
{
    char text[MPI_MAX_ERROR_STRING];
    int len = 0;
    MPI_Error_string(code, text, &len);
    return Status::error(StatusCode::internal, std::string("MPI ") + what + " failed: " + std::string(text, len));
}

template <typename T>
Status gather_impl(const std::vector<T> &local, std::vector<T> *all, MPI_Datatype type, int rank, int size)
{
    all->clear();
    const long long mine = static_cast<long long>(local.size());
    std::vector<long long> counts(static_cast<size_t>(size));
    int rc = MPI_Gather(&mine, 1, MPI_LONG_LONG, counts.data(), 1, MPI_LONG_LONG, 0, MPI_COMM_WORLD);
    if (rc != MPI_SUCCESS) return mpi_failure("gather of counts", rc);
    // Point-to-point in rank order rather than one Gatherv, so that no
    // count or displacement has to fit an int.
    if (rank != 0) {
        for (size_t off = 0; off < local.size(); off += kMaxCount) {
            const int n = static_cast<int>(std::min(kMaxCount, local.size() - off));
            rc = MPI_Send(local.data() + off, n, type, 0, 0, MPI_COMM_WORLD);
            if (rc != MPI_SUCCESS) return mpi_failure("send to rank 0", rc);
        }
        return Status();
    }
    long long total = 0;
    for (long long c : counts) total += c;
    all->resize(static_cast<size_t>(total));
    std::copy(local.begin(), local.end(), all->begin());
    size_t at = local.size();
    for (int r = 1; r < size; r++) {
        const size_t theirs = static_cast<size_t>(counts[static_cast<size_t>(r)]);
        for (size_t off = 0; off < theirs; off += kMaxCount) {
            const int n = static_cast<int>(std::min(kMaxCount, theirs - off));
            rc = MPI_Recv(all->data() + at + off, n, type, r, 0, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            if (rc != MPI_SUCCESS) return mpi_failure("receive on rank 0", rc);
        }
        at += theirs;
    }
    return Status();
}

// Waits for a collective the way a blocking call would, but a process that
// arrives early (its share of the pass done) sleeps between checks instead
// of polling flat out: on a node whose cores are all busy (the engine's
// threads, other ranks, other jobs) a spinning wait takes CPU from the very
// process everyone is waiting for. The checks drive the exchange, so they
// start frequent and back off to at most every 200 microseconds, small
// beside a pass over the markers.
int wait_without_spinning(MPI_Request *request)
{
    long pause_ns = 1000;
    for (int spins = 0;; spins++) {
        int done = 0;
        const int rc = MPI_Test(request, &done, MPI_STATUS_IGNORE);
        if (rc != MPI_SUCCESS || done) return rc;
        if (spins < 64) continue;
        const timespec pause = {0, pause_ns};
        nanosleep(&pause, nullptr);
        pause_ns = std::min(pause_ns * 2, 200000L);
    }
}

}  // namespace

bool started_by_mpirun()
{
    // Open MPI's launcher sets this in every process it starts (also for
    // -np 1); nothing else does.
    const char *size = std::getenv("OMPI_COMM_WORLD_SIZE");
    return size != nullptr && *size != '\0';
}

Status MpiJob::start(int *argc, char ***argv, MpiJob *job)
{
    int rc = MPI_Init(argc, argv);
    if (rc != MPI_SUCCESS) return Status::error(StatusCode::internal, "MPI_Init failed");
    job->started_ = true;
    // Errors come back as codes (and become a Status) instead of ending the
    // process inside the library.
    MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
    MPI_Comm_rank(MPI_COMM_WORLD, &job->rank_);
    MPI_Comm_size(MPI_COMM_WORLD, &job->size_);
    MPI_Type_contiguous(2, MPI_UINT64_T, &job->exact_type_);
    MPI_Type_commit(&job->exact_type_);
    MPI_Op_create(&add_exact128, /*commute=*/1, &job->exact_sum_);
    return Status();
}

MpiJob::~MpiJob()
{
    if (!started_) return;
    MPI_Op_free(&exact_sum_);
    MPI_Type_free(&exact_type_);
    MPI_Finalize();
}

Status MpiJob::sum_exact(Exact128 *values, size_t n) const
{
    for (size_t off = 0; off < n; off += kMaxCount) {
        const int count = static_cast<int>(std::min(kMaxCount, n - off));
        MPI_Request request;
        int rc = MPI_Iallreduce(MPI_IN_PLACE, values + off, count, exact_type_, exact_sum_, MPI_COMM_WORLD,
                                &request);
        if (rc != MPI_SUCCESS) return mpi_failure("sum of exact partials", rc);
        rc = wait_without_spinning(&request);
        if (rc != MPI_SUCCESS) return mpi_failure("sum of exact partials", rc);
    }
    return Status();
}

Status MpiJob::sum_counts(int64_t *values, size_t n) const
{
    for (size_t off = 0; off < n; off += kMaxCount) {
        const int count = static_cast<int>(std::min(kMaxCount, n - off));
        const int rc = MPI_Allreduce(MPI_IN_PLACE, values + off, count, MPI_INT64_T, MPI_SUM, MPI_COMM_WORLD);
        if (rc != MPI_SUCCESS) return mpi_failure("sum of counts", rc);
    }
    return Status();
}

Status MpiJob::agree(const Status &local) const
{
    const int mine = static_cast<int>(local.code());
    std::vector<int> codes(static_cast<size_t>(size_));
    int rc = MPI_Allgather(&mine, 1, MPI_INT, codes.data(), 1, MPI_INT, MPI_COMM_WORLD);
    if (rc != MPI_SUCCESS) return mpi_failure("exchange of process states", rc);
    int first = -1, failed = 0;
    for (int r = 0; r < size_; r++) {
        if (codes[static_cast<size_t>(r)] == 0) continue;
        if (first < 0) first = r;
        failed++;
    }
    if (first < 0) return Status();

    // The first failing rank's message travels to everyone, so whichever
    // process reports (rank 0) can name the cause.
    std::string message = rank_ == first ? local.message() : std::string();
    long long len = static_cast<long long>(message.size());
    rc = MPI_Bcast(&len, 1, MPI_LONG_LONG, first, MPI_COMM_WORLD);
    if (rc != MPI_SUCCESS) return mpi_failure("broadcast of an error", rc);
    message.resize(static_cast<size_t>(len));
    if (len > 0) {
        rc = MPI_Bcast(&message[0], static_cast<int>(len), MPI_CHAR, first, MPI_COMM_WORLD);
        if (rc != MPI_SUCCESS) return mpi_failure("broadcast of an error", rc);
    }
    std::string text = "rank " + std::to_string(first) + ": " + message;
    if (failed > 1)
        text += " (and " + std::to_string(failed - 1) + " other rank" + (failed > 2 ? "s" : "") + " failed)";
    return Status::error(static_cast<StatusCode>(codes[static_cast<size_t>(first)]), text);
}

Status MpiJob::gather_to_root(const std::vector<double> &local, std::vector<double> *all) const
{
    return gather_impl(local, all, MPI_DOUBLE, rank_, size_);
}

Status MpiJob::gather_to_root(const std::vector<int64_t> &local, std::vector<int64_t> *all) const
{
    return gather_impl(local, all, MPI_INT64_T, rank_, size_);
}

namespace {

template <typename T>
Status broadcast_impl(std::vector<T> *values, MPI_Datatype type)
{
    long long n = static_cast<long long>(values->size());
    int rc = MPI_Bcast(&n, 1, MPI_LONG_LONG, 0, MPI_COMM_WORLD);
    if (rc != MPI_SUCCESS) return mpi_failure("broadcast", rc);
    values->resize(static_cast<size_t>(n));
    for (size_t off = 0; off < values->size(); off += kMaxCount) {
        const int count = static_cast<int>(std::min(kMaxCount, values->size() - off));
        rc = MPI_Bcast(values->data() + off, count, type, 0, MPI_COMM_WORLD);
        if (rc != MPI_SUCCESS) return mpi_failure("broadcast", rc);
    }
    return Status();
}

}  // namespace

Status MpiJob::broadcast(std::vector<double> *values) const { return broadcast_impl(values, MPI_DOUBLE); }

Status MpiJob::broadcast(std::vector<int64_t> *values) const { return broadcast_impl(values, MPI_INT64_T); }

Status MpiJob::broadcast(std::vector<char> *bytes) const { return broadcast_impl(bytes, MPI_CHAR); }

}  // namespace tarnix
