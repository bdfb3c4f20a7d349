/*
 * Holds one table of input formats and answers from it which reader, file names, flags and
 * messages belong to an input. Each row is built by a small function that sets only the fields its
 * format needs; a reader pointer left null means the format cannot be read that way. The table is
 * built on first use and stays constant, so the lookups hand out references and pointers into it.
 * A failed read goes through point_to_the_right_flag(), which searches the same rows for a flag
 * that would suit the path better.
 */
#include "input_formats.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "beagle_reader.h"
#include "bed_range.h"
#include "bed_reader.h"
#include "bim_fam.h"
#include "eigenstrat_reader.h"
#include "ped_reader.h"
#include "pfile_reader.h"
#include "psam_reader.h"
#include "vcf_reader.h"

namespace tarnix {

namespace {

// The bits after the last individual of a .bed row are zero, which reads
// as homozygous for A1: a .fam with one line too many still fits the .bed
// when the true count leaves such bits, and its last individual then shows
// A1/A1 everywhere. Real data are not like that, so it is worth a word.
void note_padding_individual(const std::string &prefix, const GenotypeStore &store, ReadReport *report)
{
    const PackedGenotypes &g = store.genotypes;
    const size_t I = g.n_individuals(), M = g.n_markers();
    // With I % 4 == 1 the last individual starts a new byte, so one line too many would already
    // change the row length: 5 individuals take 2 bytes, 4 take 1. With 6 against 5 both take 2,
    // and the mistake goes unseen. Below 50 markers an individual with A1/A1 throughout is too
    // weak a sign.
    if (report == nullptr || I < 2 || I % 4 == 1 || M < 50) return;
    // Code 0 is homozygous for A1. The first other code ends the scan, so ordinary data cost only
    // a few lookups.
    for (size_t j = 0; j < M; j++)
        if (g.get(j, I - 1) != 0) return;
    const Individual &last = store.individuals.back();
    report->notes.push_back("individual " + last.fid + " " + last.iid + " (the last line of " + prefix +
                            ".fam) is homozygous for A1 at all " + std::to_string(M) +
                            " markers, as the unused bits at the end of a .bed row read: check that the .fam has no "
                            "line too many");
}

Status read_bed_input(const InputSpec &input, GenotypeStore *store, ReadReport *report)
{
    std::string stray;
    TARNIX_RETURN_IF_ERROR(read_bfile(input.path, store, &stray));
    if (report != nullptr && !stray.empty()) report->notes.push_back(stray);
    // This adds a note at most; the read has succeeded and the status stays ok.
    note_padding_individual(input.path, *store, report);
    return Status();
}

// Reads a .bed in ranges of markers. The members are given by position: individuals, markers, the
// function that prepares the row reader, and the verdict on padding.
const RangeReader kBedRange = {
    [](const InputSpec &in, std::vector<Individual> *individuals) { return read_fam(in.path + ".fam", individuals); },
    [](const InputSpec &in, std::vector<Marker> *markers, std::vector<std::string> *) {
        return read_bim(in.path + ".bim", markers);
    },
    [](const InputSpec &, const std::string &bed, size_t I, size_t M, RangeRows *rows) {
        *rows = [bed, I, M](size_t first, size_t count, PackedGenotypes *out, size_t *padded_rows) {
            // The closure is called after this function has returned, so it holds the path and
            // counts by value. The .bed is not touched until a range is asked for.
            return read_bed_rows(bed, I, M, first, count, out, BedLoad::map, padded_rows);
        };
        return Status();
    },
    padding_verdict,
};

PfilePaths pfile_paths_of(const InputSpec &in)
{
    return pfile_paths(in.path, in.genotypes_file, in.markers_file, in.individuals_file);
}

// A .pgen's rows are read against the .pvar's layout (which variants are
// rows, their names), read once here for all the ranges a process reads.
const RangeReader kPgenRange = {
    [](const InputSpec &in, std::vector<Individual> *individuals) {
        return read_psam(pfile_paths_of(in).psam, individuals);
    },
    [](const InputSpec &in, std::vector<Marker> *markers, std::vector<std::string> *notes) {
        const PfilePaths paths = pfile_paths_of(in);
        PfileRecords r;
        TARNIX_RETURN_IF_ERROR(read_pfile_records(paths, &r));
        // Skipped multi-allelic variants are not an error; the caller hears of them only if it
        // passed a place for notes.
        if (notes != nullptr && r.multiallelic > 0) notes->push_back(multiallelic_note(paths, r.multiallelic));
        *markers = std::move(r.markers);
        return Status();
    },
    [](const InputSpec &in, const std::string &pgen, size_t I, size_t M, RangeRows *rows) {
        PfilePaths paths = pfile_paths_of(in);
        // The genotype path handed in by the caller takes precedence over the one worked out from
        // the input.
        paths.pgen = pgen;
        // Shared, so that copies of the row function use one set of records, which lives as long
        // as the last copy.
        auto records = std::make_shared<PfileRecords>();
        TARNIX_RETURN_IF_ERROR(read_pfile_records(paths, records.get()));
        // The caller already holds counts for these files. If this second reading gives others,
        // its ranges and buffers would no longer fit the rows, so it stops here.
        if (records->individuals.size() != I || records->markers.size() != M)
            return Status::error(StatusCode::invalid_input, paths.pvar + ", " + paths.psam + ": changed while read");
        *rows = [paths, records](size_t first, size_t count, PackedGenotypes *out, size_t *padded_rows) {
            // Padding is not counted for a .pgen, but the caller's counter still gets a defined
            // value.
            if (padded_rows != nullptr) *padded_rows = 0;
            return read_pfile_rows(paths, *records, first, count, 0, out);
        };
        return Status();
    },
    nullptr,
};

std::string plink_conversion(const char *flag, const std::string &path)
{
    // The tail of a sentence that the caller begins: x.vcf gives "x.vcf first, e.g. plink --vcf
    // x.vcf --make-bed --out PREFIX".
    return path + " first, e.g. plink " + flag + " " + path + " --make-bed --out PREFIX";
}

std::string no_sexes_in_a_vcf(const std::string &)
{
    return "a VCF holds no sexes: give them with --update-sex FILE (FID IID SEX) or --fam FILE.fam";
}

std::string sexes_in_the_fam(const std::string &) { return "sex 1 in the .fam"; }

const char kFlatLikelihoods[] = "every likelihood triple is flat";

InputFormatRow plink_bed()
{
    InputFormatRow r;
    r.format = InputFormat::bed;
    r.flag = "--bfile", r.value_name = "PREFIX", r.detected_by = "--bfile", r.name = "PLINK";
    r.help = "PLINK binary input: PREFIX.bed, .bim, .fam";
    r.endings = {".bed"}, r.strip_ending = true, r.positional_prefix = true;
    r.genotypes = ".bed", r.individuals = ".fam", r.markers = ".bim", r.path_is_prefix = true;
    r.plink_row_lists = true;
    r.sex_origin = sexes_in_the_fam;
    r.read_calls = read_bed_input;
    r.range = &kBedRange;
    return r;
}

InputFormatRow plink2()
{
    InputFormatRow r;
    r.format = InputFormat::pgen;
    r.flag = "--pfile", r.value_name = "PREFIX", r.detected_by = "--pfile", r.name = "PLINK 2";
    r.help = "PLINK 2 input: PREFIX.pgen, .pvar (or .pvar.zst), .psam";
    r.endings = {".pgen"}, r.strip_ending = true, r.positional_prefix = true;
    r.genotypes = ".pgen", r.individuals = ".psam", r.markers = ".pvar", r.path_is_prefix = true;
    // The variants may be in a .pvar or a .pvar.zst, so a fixed ending added to the prefix is not
    // enough.
    r.find_markers = [](const std::string &prefix) { return pfile_paths(prefix).pvar; };
    r.genotypes_flag = {"--pgen", "PLINK 2 genotypes by name (.pvar and .psam beside it unless given)"};
    r.individuals_flag = {"--psam", "The samples of --pfile or --pgen by name"};
    r.markers_flag = {"--pvar", "The variants of --pfile or --pgen by name (plain or .zst)"};
    r.sex_origin = [](const std::string &) { return std::string("sex 1 or M in the .psam"); };
    r.read_calls = [](const InputSpec &in, GenotypeStore *store, ReadReport *report) {
        return read_pfile(pfile_paths_of(in), store, report != nullptr ? &report->notes : nullptr, in.threads);
    };
    r.range = &kPgenRange;
    return r;
}

InputFormatRow vcf_calls()
{
    InputFormatRow r;
    r.format = InputFormat::vcf;
    r.flag = "--vcf", r.detected_by = "--vcf", r.name = "VCF";
    r.help = "VCF or BCF input (plain or bgzipped)";
    r.endings = {".vcf", ".vcf.gz", ".vcf.bgz", ".bcf"};
    r.fam_sexes = true;
    r.sex_origin = no_sexes_in_a_vcf;
    r.nothing_observed = "every GT is missing, or FORMAT has no GT";
    r.read_calls = [](const InputSpec &in, GenotypeStore *store, ReadReport *report) {
        return read_vcf(in.path, in.threads, store, report);
    };
    r.to_bed = [](const std::string &path) { return plink_conversion("--vcf", path); };
    return r;
}

InputFormatRow plink_ped()
{
    InputFormatRow r;
    r.format = InputFormat::ped;
    r.flag = "--ped", r.value_name = "PREFIX", r.detected_by = "--ped", r.name = "PLINK text";
    r.help = "PLINK text input: PREFIX.ped, .map";
    r.endings = {".ped"}, r.strip_ending = true;
    // A .ped line holds an individual and its genotypes together, so both names have the same
    // ending.
    r.genotypes = ".ped", r.individuals = ".ped", r.markers = ".map", r.path_is_prefix = true;
    r.sex_origin = [](const std::string &prefix) { return "sex 1 in " + prefix + ".ped"; };
    r.read_calls = [](const InputSpec &in, GenotypeStore *store, ReadReport *report) {
        return read_ped(in.path, store, report);
    };
    r.to_bed = [](const std::string &path) { return plink_conversion("--file", path); };
    return r;
}

InputFormatRow eigenstrat()
{
    InputFormatRow r;
    r.format = InputFormat::eigenstrat;
    r.flag = "--eigenstrat", r.value_name = "PREFIX", r.detected_by = "--eigenstrat", r.name = "EIGENSOFT";
    r.help = "EIGENSOFT input: PREFIX.geno (EIGENSTRAT text, PACKEDANCESTRYMAP or TGENO), .snp, .ind";
    r.endings = {".geno"}, r.strip_ending = true;
    r.genotypes = ".geno", r.individuals = ".ind", r.markers = ".snp", r.path_is_prefix = true;
    r.sex_origin = [](const std::string &prefix) { return "M in " + prefix + ".ind"; };
    r.read_calls = [](const InputSpec &in, GenotypeStore *store, ReadReport *) {
        return read_eigenstrat(in.path, store);
    };
    r.to_bed = [](const std::string &prefix) {
        return prefix + ".geno first with convertf (EIGENSOFT), outputformat: PACKEDPED";
    };
    return r;
}

InputFormatRow beagle()
{
    InputFormatRow r;
    r.format = InputFormat::beagle, r.likelihoods = true;
    r.flag = "--beagle", r.detected_by = "--beagle", r.name = "Beagle";
    r.help = "Genotype likelihoods: ANGSD Beagle file (-doGlf 2), plain or gzipped; individuals named by its header "
             "or by --fam";
    r.endings = {".beagle", ".beagle.gz"};
    r.fam_names = true;
    r.sex_origin = sexes_in_the_fam;
    r.nothing_observed = kFlatLikelihoods;
    r.read_likelihoods = [](const InputSpec &in, const std::vector<Individual> *names, GlStore *store,
                            ReadReport *report) { return read_beagle(in.path, names, store, report); };
    return r;
}

// A VCF read from its PL or GL field (--gl): the calls' flag and files;
// the positional form reads a VCF's calls.
InputFormatRow vcf_likelihoods()
{
    // No endings are set, so a file name leads to the row of the calls. That row also comes
    // earlier in the table and wins a search for --vcf; input_format_row() picks this one when
    // vcf_field is PL or GL.
    InputFormatRow r;
    r.format = InputFormat::vcf, r.likelihoods = true;
    r.flag = "--vcf", r.detected_by = "--vcf with --gl PL or GL", r.name = "VCF";
    r.fam_sexes = true;
    r.sex_origin = no_sexes_in_a_vcf;
    r.nothing_observed = kFlatLikelihoods;
    r.read_likelihoods = [](const InputSpec &in, const std::vector<Individual> *, GlStore *store, ReadReport *report) {
        return read_vcf_likelihoods(in.path, in.vcf_field, in.threads, store, report);
    };
    return r;
}

bool ends_with(const std::string &s, const char *tail)
{
    // Strictly longer, so a match always leaves a name before the ending: a file called just
    // ".bed" does not count.
    const size_t t = std::strlen(tail);
    return s.size() > t && s.compare(s.size() - t, t, tail) == 0;
}

}  // namespace

// The static local is built once, and its rows then keep their addresses. Callers may hold
// pointers to them, and point_to_the_right_flag() compares rows by address.
const std::vector<InputFormatRow> &input_formats()
{
    // The help lists the flags in the order of their first rows.
    static const std::vector<InputFormatRow> rows = {plink_bed(),  plink2(), vcf_calls(),       plink_ped(),
                                                     eigenstrat(), beagle(), vcf_likelihoods()};
    return rows;
}

const InputFormatRow &input_format_row(const InputSpec &input)
{
    // A VCF's likelihood row is picked by the field it is read from.
    const bool likelihoods = input.format == InputFormat::vcf && input.vcf_field != VcfField::gt;
    // The likelihoods flag is compared for a VCF only, the one format with two rows. A Beagle
    // input has vcf_field at gt by default while its row says likelihoods, so comparing there
    // would miss it.
    for (const InputFormatRow &row : input_formats())
        if (row.format == input.format && (input.format != InputFormat::vcf || row.likelihoods == likelihoods))
            return row;
    return input_formats().front();  // every InputFormat has a row (test_input_formats)
}

std::string InputFormatRow::file_kind() const
{
    const std::string noun = strip_ending ? std::string(name) + " " + genotypes : std::string(name);
    // strchr() also finds the terminating zero, so an empty noun must be ruled out first or it
    // would get "an". Examples: "a PLINK .bed", "an EIGENSOFT .geno", "a VCF".
    return (!noun.empty() && std::strchr("AEIOU", noun[0]) != nullptr ? "an " : "a ") + noun;
}

std::string InputFormatRow::marker_file(const std::string &path) const
{
    // A format whose marker file can have more than one name brings its own search; the others add
    // their ending to the prefix.
    return find_markers != nullptr ? find_markers(path) : path + markers;
}

std::string InputFormatRow::genotype_file(const InputSpec &input) const
{
    // A file given by name wins over the one derived from the path; the two functions below follow
    // the same rule.
    return input.genotypes_file.empty() ? genotype_file(input.path) : input.genotypes_file;
}

std::string InputFormatRow::individual_file(const InputSpec &input) const
{
    return input.individuals_file.empty() ? individual_file(input.path) : input.individuals_file;
}

std::string InputFormatRow::marker_file(const InputSpec &input) const
{
    return input.markers_file.empty() ? marker_file(input.path) : input.markers_file;
}

bool InputSpec::likelihoods() const { return input_format_row(*this).likelihoods; }

const InputFormatRow *input_format_by_flag(const std::string &flag)
{
    // The first match wins, so --vcf gives the row of the calls, not that of the likelihoods.
    for (const InputFormatRow &row : input_formats())
        if (flag == row.flag) return &row;
    return nullptr;
}

const InputFormatRow *input_format_by_ending(const std::string &file, size_t *ending_size)
{
    // The longest matching ending wins, and on a tie the earlier row. For "x.vcf.gz" the result is
    // the VCF row with size 7; with no match it is null with size 0.
    const InputFormatRow *best = nullptr;
    size_t best_size = 0;
    for (const InputFormatRow &row : input_formats())
        for (const char *e : row.endings)
            if (ends_with(file, e) && std::strlen(e) > best_size) {
                best = &row;
                best_size = std::strlen(e);
            }
    if (ending_size != nullptr) *ending_size = best_size;
    return best;
}

std::string strip_format_ending(const std::string &file)
{
    // Only endings of formats named by their whole file are cut: "run.vcf.gz" becomes "run", while
    // "run.bed" stays as it is, since its row has strip_ending set. With no match the length is 0
    // and the name comes back whole.
    size_t longest = 0;
    for (const InputFormatRow &row : input_formats())
        for (const char *e : row.endings)
            if (!row.strip_ending && ends_with(file, e)) longest = std::max(longest, std::strlen(e));
    return file.substr(0, file.size() - longest);
}

std::vector<std::string> input_flags(bool (*pick)(const InputFormatRow &), bool with_value)
{
    std::vector<std::string> out;
    for (const InputFormatRow &row : input_formats()) {
        if (!pick(row)) continue;
        const std::string item = with_value ? std::string(row.flag) + " " + row.value_name : std::string(row.flag);
        bool seen = false;
        // The two VCF rows share a flag, which should be listed once. Comparing with what is
        // already there keeps the order of the table.
        for (const std::string &o : out) seen = seen || o == item;
        if (!seen) out.push_back(item);
    }
    return out;
}

namespace {

bool is_file(const std::string &path)
{
    // stat() follows symbolic links, so a link to a regular file counts; a directory or a missing
    // path does not.
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Improves the message of a failed read and passes a success through untouched. It looks first at
// the ending of the path, then at which files exist beside the prefix; if neither tells anything,
// the reader's own error is returned.
Status point_to_the_right_flag(const InputSpec &input, Status failed)
{
    if (failed.ok()) return failed;
    const InputFormatRow &own = input_format_row(input);
    const std::string &path = input.path;
    size_t ending = 0;
    const InputFormatRow *named = input_format_by_ending(path, &ending);
    // Flags are compared rather than rows, because a VCF read for its likelihoods is found here as
    // the row of the calls. Both say --vcf, and advising the flag already in use would hide the
    // real error.
    if (named != nullptr && std::strcmp(named->flag, own.flag) != 0) {
        // A prefix format wants its ending removed: --vcf x.bed gives "x.bed: a PLINK .bed, not a
        // VCF: read it with --bfile x".
        const std::string value = named->strip_ending ? path.substr(0, path.size() - ending) : path;
        return Status::error(StatusCode::usage, path + ": " + named->file_kind() + ", not " + own.file_kind() +
                                                    ": read it with " + named->flag + " " + value);
    }
    // If the format's own genotype file exists, or was given by name, the failure has another
    // cause and its message stands.
    if (!own.path_is_prefix || !input.genotypes_file.empty() || is_file(own.genotype_file(path))) return failed;
    // The first set found in table order is suggested. The reader's code and message are kept and
    // the hint is added behind them, as when --bfile x fails and only x.ped is there.
    for (const InputFormatRow &other : input_formats())
        if (other.path_is_prefix && &other != &own && is_file(other.genotype_file(path)))
            return Status::error(failed.code(), failed.message() + "; " + other.genotype_file(path) + " is a " +
                                                    other.name + " set: read it with " + other.flag + " " + path);
    return failed;
}

std::string join_list(const std::vector<std::string> &items, const char *last)
{
    std::string s;
    for (size_t i = 0; i < items.size(); i++) {
        // The text in last replaces the final comma and must bring its own spaces: a, b, c with "
        // or " give "a, b or c". One item comes back alone, and an empty list gives an empty
        // string.
        if (i > 0) s += i + 1 == items.size() ? last : ", ";
        s += items[i];
    }
    return s;
}

}  // namespace tarnix
