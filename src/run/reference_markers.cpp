/*
 * Lines up a study's markers with the rows of a reference .bim and finds which .bim goes with a
 * given .P file. The lookup derives a name from the .P file's name and K, then checks which
 * candidate files open. The matching reads the reference into a name index and classifies the
 * study markers one by one, first by position and then by alleles. A study marker ends up either
 * with a reference row or in exactly one drop counter, and the log line relies on that sum.
 */
#include "reference_markers.h"

#include <fstream>
#include <istream>
#include <utility>
#include <unordered_map>

#include "bim_fam.h"

namespace tarnix {

namespace {

// Complementary bases: a marker whose two alleles are each other's
// complement reads the same on both strands.
bool strand_ambiguous(const std::string &a, const std::string &b)
{
    auto pair = [&](const char *x, const char *y) { return (a == x && b == y) || (a == y && b == x); };
    return pair("A", "T") || pair("C", "G");
}

// Non-blank lines of a text file (a .bim's markers, a .P's rows).
size_t line_count(std::istream &&in)
{
    // Reads the stream to its end, so a caller cannot read lines from it again without rewinding.
    size_t n = 0;
    std::string line;
    while (std::getline(in, line))
        if (line.find_first_not_of(" \t\r") != std::string::npos) n++;
    return n;
}
// The cast moves nothing out of the stream; it lets a named stream use the same counting code as a
// temporary.
size_t line_count(std::istream &in) { return line_count(std::move(in)); }

// plink writes "0" for the allele a monomorphic marker never shows: it
// matches whatever the other file names there.
bool same_allele(const std::string &a, const std::string &b) { return a == b || a == "0" || b == "0"; }

}  // namespace

std::string ReferenceMatch::describe(const std::string &reference_bim) const
{
    // The subtraction cannot wrap, because a study marker raises at most one drop counter. With
    // 1000 markers, 30 absent and 10 elsewhere, 960 are kept, and the swapped ones are among those
    // 960.
    const size_t kept = row.size() - dropped();
    std::string s = "reference: " + reference_bim + ": " + std::to_string(kept) + " of " +
                    std::to_string(row.size()) + " markers matched by name and alleles (" + std::to_string(n_swapped) +
                    " with A1/A2 swapped, their P taken as 1 - P)";
    if (dropped() > 0)
        s += "; dropped: " + std::to_string(absent) + " not in the reference, " + std::to_string(elsewhere) +
             " at another position, " + std::to_string(ambiguous) + " strand-ambiguous (A/T, C/G) with swapped alleles, " +
             std::to_string(other_alleles) + " with other alleles";
    return s + "\n";
}

std::string reference_bim_name(const std::string &p_file, int K)
{
    // At K = 3, "run.3.P" loses ".3.P" and gives "run.bim", while "freqs.txt" gives
    // "freqs.txt.bim". A name that is nothing but the tail counts as an ordinary file, so the
    // prefix is never empty.
    const std::string tail = "." + std::to_string(K) + ".P";
    if (p_file.size() <= tail.size() || p_file.compare(p_file.size() - tail.size(), tail.size(), tail) != 0)
        return p_file + ".bim";
    return p_file.substr(0, p_file.size() - tail.size()) + ".bim";
}

std::string reference_bim_of(const std::string &p_file, int K)
{
    const std::string bim = reference_bim_name(p_file, K);
    const bool has_bim = static_cast<bool>(std::ifstream(bim));
    const std::string tail = "." + std::to_string(K) + ".P";
    if (p_file.size() > tail.size() && p_file.compare(p_file.size() - tail.size(), tail.size(), tail) == 0) {
        // Cuts the four characters of ".bim" again, so "run.bim" becomes "run.kept.bim".
        const std::string kept = bim.substr(0, bim.size() - 4) + ".kept.bim";
        std::ifstream k(kept);
        // With no plain .bim the kept one is taken without counting. When both exist, equal line
        // counts decide for the kept one, since the plain .bim may still list markers that the
        // filters removed.
        if (k && (!has_bim || line_count(k) == line_count(std::ifstream(p_file)))) return kept;
    }
    return has_bim ? bim : std::string();
}

Status no_reference_match(const std::string &p_file, const std::string &reference_bim)
{
    return Status::error(StatusCode::invalid_input,
                         p_file + ": no marker of the input matches " + reference_bim + " by name and alleles");
}

Status match_reference(const std::string &reference_bim, const std::vector<Marker> &study, ReferenceMatch *match)
{
    *match = ReferenceMatch();
    std::vector<Marker> ref;
    TARNIX_RETURN_IF_ERROR(read_bim(reference_bim, &ref));
    match->reference_markers = ref.size();
    std::unordered_map<std::string, size_t> by_name;
    by_name.reserve(ref.size());
    // The index maps a name to its zero-based reference row, and emplace refuses a name already
    // present. The message adds one to make a line number.
    for (size_t r = 0; r < ref.size(); r++)
        if (!by_name.emplace(ref[r].name, r).second)
            return Status::error(StatusCode::invalid_input, reference_bim + ", line " + std::to_string(r + 1) +
                                                                ": marker " + ref[r].name +
                                                                " is listed twice; markers are matched by name");
    // Markers start out as dropped, so the branches below that only count a reason can leave row
    // at -1.
    match->row.assign(study.size(), -1);
    match->swapped.assign(study.size(), 0);
    for (size_t j = 0; j < study.size(); j++) {
        const Marker &s = study[j];
        const auto it = by_name.find(s.name);
        if (it == by_name.end()) {
            match->absent++;
            continue;
        }
        const Marker &r = ref[it->second];
        // Positions count only where both files give one.
        if ((s.pos != 0 && r.pos != 0 && s.pos != r.pos) || (s.chrom != "0" && r.chrom != "0" && s.chrom != r.chrom)) {
            match->elsewhere++;
            continue;
        }
        // A marker with no call in the study has nothing to swap.
        if ((s.allele1 == "0" && s.allele2 == "0") ||
            (same_allele(s.allele1, r.allele1) && same_allele(s.allele2, r.allele2))) {
            // Study A/G against reference A/G lands here, and so does A/0 against A/G. The
            // same-order test comes before the swapped one, so a marker that fits both ways is not
            // flipped.
            match->row[j] = static_cast<int64_t>(it->second);
        } else if (same_allele(s.allele1, r.allele2) && same_allele(s.allele2, r.allele1)) {
            // Study A/G against reference G/A is a plain swap. Study A/T against T/A could equally
            // be the same alleles read from the other strand, so it is dropped.
            if (strand_ambiguous(s.allele1, s.allele2)) {
                match->ambiguous++;
                continue;
            }
            match->row[j] = static_cast<int64_t>(it->second);
            match->swapped[j] = 1;
            match->n_swapped++;
        } else {
            match->other_alleles++;
        }
    }
    return Status();
}

}  // namespace tarnix
