/*
 * Writes the files that say which individuals and markers the rows of the run's results stand for.
 * The file names are queued on all participants, but the text is built and written by the writer
 * alone. When the writer's data cover just part of the markers, the full marker list is read again
 * from the input and the removed records are taken out. Failures pass through the combiner's agree
 * step, so participants must reach those calls in the same order.
 */
#include "row_lists.h"

#include <map>
#include <tuple>

#include <sys/stat.h>

#include "atomic_file.h"
#include "format_number.h"
#include "input_formats.h"
#include "sex_file.h"

namespace tarnix {

namespace {

// Device and inode identify a file whatever path leads to it, so a symbolic link or "./x.bim"
// beside "x.bim" is recognised. If either path cannot be examined, for instance because the output
// does not exist yet, the names are compared as text.
bool same_file(const std::string &a, const std::string &b)
{
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return a == b;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// PREFIX.ext, or PREFIX.kept.ext where that is the input's own file.
std::string row_file(const RunSpec &spec, const char *ext)
{
    // With input prefix and output prefix both "x", ".fam" gives "x.kept.fam". An input .fam named
    // separately is checked as well, as it need not share the input's prefix.
    const std::string name = spec.out_prefix + ext;
    const bool is_input = (input_format_row(spec.input).path_is_prefix && same_file(name, spec.input.path + ext)) ||
                          (!spec.input.fam.empty() && same_file(name, spec.input.fam));
    return is_input ? spec.out_prefix + ".kept" + ext : name;
}

std::string fam_text(const std::vector<Individual> &individuals)
{
    std::string t;
    for (const Individual &i : individuals)
        t += i.fid + " " + i.iid + " " + i.father + " " + i.mother + " " + fam_sex_code(i.sex) + " " + i.phenotype + "\n";
    return t;
}

std::string bim_text(const std::vector<Marker> &markers)
{
    std::string t;
    for (const Marker &m : markers)
        t += m.chrom + "\t" + m.name + "\t" + format_number("%g", m.cm) + "\t" + std::to_string(m.pos) + "\t" +
             m.allele1 + "\t" + m.allele2 + "\n";
    return t;
}

// The markers of a sharded input without `removed` (copies of some of its
// records, in any order), read as its shards read them.
Status kept_input_markers(const InputSpec &input, const std::vector<Marker> &removed, std::vector<Marker> *kept)
{
    const RangeReader *range = input_format_row(input).range;
    if (range == nullptr) return Status::error(StatusCode::internal, input.path + ": a sharded run of a format read whole");
    std::vector<Marker> all;
    TARNIX_RETURN_IF_ERROR(range->read_markers(input, &all, nullptr));
    // Counts removals per record instead of keeping a set, so duplicates come out right: a record
    // listed twice in the input and removed once is dropped at its first occurrence and kept at
    // its second.
    std::map<std::tuple<std::string, std::string, int64_t, std::string, std::string>, size_t> left;
    for (const Marker &m : removed) left[{m.name, m.chrom, m.pos, m.allele1, m.allele2}]++;
    kept->clear();
    for (Marker &m : all) {
        // The key copies the strings, so the marker is still whole when it is moved into the
        // result below.
        auto it = left.find({m.name, m.chrom, m.pos, m.allele1, m.allele2});
        if (it != left.end() && it->second > 0) {
            it->second--;
            continue;
        }
        kept->push_back(std::move(m));
    }
    return Status();
}

}  // namespace

Status write_row_lists(const RunSpec &spec, const LoadedData &data, Combiner &peers, std::vector<std::string> *written)
{
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    const bool writer = peers.is_writer();
    // Participants other than the writer queue an empty text under the same name. That keeps the
    // list of names, and so what *written receives, independent of who writes.
    auto add = [&](const std::string &name, auto make) { files.push_back({name, writer ? make() : std::string()}); };
    if (!data.removed_individuals.empty())
        add(spec.out_prefix + ".irem", [&] {
            std::string t;
            for (const Individual &ind : data.removed_individuals) t += ind.fid + " " + ind.iid + "\n";
            return t;
        });
    if (!data.removed_markers.empty())
        add(spec.out_prefix + ".exclude", [&] {
            std::string t;
            for (const Marker &m : data.removed_markers) t += m.name + "\n";
            return t;
        });
    const InputFormatRow &format = input_format_row(spec.input);
    const bool rows_differ = !data.removed_individuals.empty() || !data.removed_markers.empty() ||
                             !format.plink_row_lists;
    if (rows_differ) add(row_file(spec, ".fam"), [&] { return fam_text(data.observed->individuals()); });
    // Compares against the plain ".bim" name, before any ".kept" renaming: the file can be skipped
    // when it already is the input's own marker file and no marker was removed.
    const bool input_bim_is_the_rows = format.plink_row_lists && data.removed_markers.empty() &&
                                       same_file(spec.out_prefix + ".bim", format.marker_file(spec.input.path));
    Status st;
    // A sharded run's writer holds only its own markers: the rows of P are
    // the input's markers without the removed ones, in order.
    std::vector<Marker> sharded_rows;
    // A marker count below the run's total shows that the writer holds a share, and then the rows
    // have to come from the input.
    if (!input_bim_is_the_rows && writer && data.observed->n_markers() != data.markers_total)
        st = kept_input_markers(spec.input, data.removed_markers, &sharded_rows);
    // A failed re-read is shared here, before the .bim is queued, so that all participants return
    // together.
    TARNIX_RETURN_IF_ERROR(peers.agree(st));
    if (!input_bim_is_the_rows)
        add(row_file(spec, ".bim"), [&] {
            return bim_text(data.observed->n_markers() == data.markers_total ? data.observed->markers() : sharded_rows);
        });
    // Stops at the first file that fails. Files already written stay in place, but *written gets
    // no names unless the whole list succeeded.
    for (size_t f = 0; f < files.size() && st.ok() && writer; f++) st = write_file_atomically(files[f].first, files[f].second);
    TARNIX_RETURN_IF_ERROR(peers.agree(st));
    for (const auto &f : files) written->push_back(f.first);
    return Status();
}

}  // namespace tarnix
