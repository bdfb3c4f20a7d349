#include "shard_input.h"

#include <cstdlib>
#include <new>
#include <utility>

#include "bed_range.h"
#include "bim_fam.h"

namespace tarnix {

namespace {

std::string bed_path_for(const MpiJob &job, const std::string &prefix)
{
    const char *hook = std::getenv("TARNIX_TEST_MPI_UNREADABLE_RANK");
    if (hook != nullptr && *hook != '\0' && std::atoi(hook) == job.rank()) return prefix + ".bed.unreadable-by-test-hook";
    return prefix + ".bed";
}

}  // namespace

Status read_bfile_shard(const MpiJob &job, const std::string &prefix, size_t block, Shard *shard)
{
    *shard = Shard();
    Shard s;
    std::vector<Marker> markers;
    Status st;
    try {
        st = read_fam(prefix + ".fam", &s.store.individuals);
        if (st.ok()) st = read_bim(prefix + ".bim", &markers);
    } catch (const std::bad_alloc &) {
        st = Status::error(StatusCode::out_of_memory, prefix + ": no memory for the .fam and .bim records");
    }
    // Every process reads the same text files, so they agree on the counts;
    // they still agree explicitly so that one process's failure ends all.
    TARNIX_RETURN_IF_ERROR(job.agree(st));
    s.n_markers_total = markers.size();
    TARNIX_RETURN_IF_ERROR(check_shardable(s.n_markers_total, job.size()));

    s.range = shard_range(s.n_markers_total, block, job.size(), job.rank());
    s.store.markers.assign(std::make_move_iterator(markers.begin() + static_cast<std::ptrdiff_t>(s.range.first)),
                           std::make_move_iterator(markers.begin() +
                                                   static_cast<std::ptrdiff_t>(s.range.first + s.range.count)));
    markers.clear();
    markers.shrink_to_fit();
    st = read_bed_rows(bed_path_for(job, prefix), s.store.individuals.size(), s.n_markers_total, s.range.first,
                       s.range.count, &s.store.genotypes);
    TARNIX_RETURN_IF_ERROR(job.agree(st));
    *shard = std::move(s);
    return Status();
}

}  // namespace tarnix
