// The input formats, one row each: what every part of the program that
// must know the format (the readers, the command line and ADMIXTURE's
// positional form, the row lists beside .Q and .P, the log's wording, the
// MPI front-end) looks up instead of switching on InputFormat.
//
// Adding a format is one row in input_formats.cpp (a function filling
// the fields it needs, listed in input_formats()) plus its reader:
//   - a value in InputFormat (genotype_input.h), unless the format is
//     another reading of an existing one (a VCF's likelihoods share
//     InputFormat::vcf and are told apart by InputSpec::vcf_field);
//   - the row: its name and flag, the file-name endings that make
//     `tarnix FILE K` pick it, the files its path names (a prefix's
//     extensions, or "" for the path itself), and exactly one of
//     read_calls and read_likelihoods;
//   - a range reader when one process can read a range of its markers
//     without the rest (then the MPI front-end takes it), otherwise
//     to_bed, the conversion the MPI front-end suggests;
//   - plink_row_lists only when its individual and marker lists are a
//     .fam and a .bim, the lists .Q and .P rows are named by.
// The flag is added to the command line, the endings to the positional
// form, and the messages that list inputs name it, from the row alone.
//
// A format whose files can also be named one by one (PLINK 2's --pgen,
// --psam, --pvar) gives those flags in the row; the command line adds them
// and InputSpec carries the names.
//
// EIGENSOFT's packed .geno (PACKEDANCESTRYMAP, TGENO) is no row of its
// own: it shares EIGENSTRAT's flag, ending and .snp/.ind, and the
// EIGENSTRAT row's reader tells the three apart by the .geno's first bytes
// ("GENO", "TGENO" or a genotype digit), so nothing above the reader
// needs to know which it was.
#ifndef TARNIX_INPUT_FORMATS_H
#define TARNIX_INPUT_FORMATS_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "genotype_input.h"
#include "genotype_store.h"
#include "gl_store.h"
#include "status.h"

namespace tarnix {

// Rows [first, first + count) of an input's genotypes, as read_bed_rows()
// reads them (bed_range.h: the whole file checked, padding rows counted in
// *padded_rows when it is given; 0 for a format without padding).
using RangeRows = std::function<Status(size_t first, size_t count, PackedGenotypes *out, size_t *padded_rows)>;

// Reading one process's range of marker rows, for a format whose files
// allow it (the MPI front-end's shards).
struct RangeReader {
    // The whole individual list, and the whole marker list (what reading
    // it noticed appended to *notes when given, as the whole reader's
    // ReadReport has it).
    Status (*read_individuals)(const InputSpec &input, std::vector<Individual> *individuals);
    Status (*read_markers)(const InputSpec &input, std::vector<Marker> *markers, std::vector<std::string> *notes);
    // The rows of `genotypes_path` (the input's genotype file, or another
    // name for it), n_individuals x n_markers as the lists counted them.
    Status (*open_rows)(const InputSpec &input, const std::string &genotypes_path, size_t n_individuals,
                        size_t n_markers, RangeRows *rows);
    // What many padded rows say about the individual list (bed_range.h's
    // padding_verdict()), or nullptr when the rows have no padding.
    Status (*judge_padding)(const std::string &path, size_t n_individuals, size_t n_markers, size_t padded_rows,
                            std::string *note);
};

// A flag naming one file of an input on its own (PLINK 2's --pgen, --psam,
// --pvar); a null flag for none.
struct FileFlag {
    const char *flag = nullptr, *help = "";
};

// One format. A field left at its default is the common case (no range
// reader, no --fam, the path itself as the one file).
struct InputFormatRow {
    InputFormat format = InputFormat::bed;
    // Genotype likelihoods rather than hard calls.
    bool likelihoods = false;
    // The command-line flag reading it, the name of its value (PREFIX or
    // FILE) and its help. Rows that share a flag (a VCF's calls and its
    // likelihoods) have the help on the first; `detected_by` says how a
    // user picks the row, for messages that list formats.
    const char *flag = "", *value_name = "FILE", *help = "", *detected_by = "";
    // What the format is called in a message that points to its flag
    // ("x.pgen is a PLINK 2 set"), without an article.
    const char *name = "";
    // File-name endings that make ADMIXTURE's `tarnix FILE K` read FILE as
    // this format; `strip_ending`: the flag then takes FILE without it (a
    // prefix).
    std::vector<const char *> endings;
    bool strip_ending = false;
    // A bare prefix X in `tarnix X K` is this format when X + genotypes
    // exists.
    bool positional_prefix = false;
    // The files, as suffixes of InputSpec::path ("" for the path itself):
    // the genotypes, the individual list, the marker list.
    const char *genotypes = "", *individuals = "", *markers = "";
    // The marker list's name beside `path` when it is not path + markers
    // alone (a .pvar kept compressed as .pvar.zst), or nullptr.
    std::string (*find_markers)(const std::string &path) = nullptr;
    // Flags giving one file by its own name (InputSpec::genotypes_file,
    // individuals_file, markers_file). The genotypes' flag stands for the
    // row's flag: the path is then its file without the `genotypes` ending.
    // The other two need one of those.
    FileFlag genotypes_flag, individuals_flag, markers_flag;
    // The path is a prefix: PREFIX.fam or PREFIX.bim beside it may be the
    // user's, and a row list written there would overwrite them.
    bool path_is_prefix = false;
    // The individual and marker lists are a .fam and a .bim, the lists
    // the rows of .Q and .P are named by: a run that keeps every row needs
    // no copy of them.
    bool plink_row_lists = false;
    // How --fam relates to it: the individuals' names (fam_names), their
    // sexes (fam_sexes), or neither, the format having its own list.
    bool fam_names = false, fam_sexes = false;
    // Where --haploid finds the sexes, for its log line and errors.
    std::string (*sex_origin)(const std::string &path) = nullptr;
    // What "no genotype observed" means in it.
    const char *nothing_observed = "every call is missing";
    // The reader: calls into the store, or likelihoods into the GL store
    // (`names`, from --fam, or nullptr for the file's own). Exactly one is set.
    Status (*read_calls)(const InputSpec &input, GenotypeStore *store, ReadReport *report) = nullptr;
    Status (*read_likelihoods)(const InputSpec &input, const std::vector<Individual> *names, GlStore *store,
                               ReadReport *report) = nullptr;
    // One process's range of markers, or nullptr when the format must be
    // read whole.
    const RangeReader *range = nullptr;
    // How to make a .bed of `path`, completing "convert ...", for a
    // format of hard calls without a range reader; nullptr otherwise.
    std::string (*to_bed)(const std::string &path) = nullptr;

    // What a file of the format is, with its article: "a PLINK 2 .pgen",
    // "a VCF".
    std::string file_kind() const;
    // The files of an input at `path`, or of `input`, whose files given by
    // name come first.
    std::string genotype_file(const std::string &path) const { return path + genotypes; }
    std::string individual_file(const std::string &path) const { return path + individuals; }
    std::string marker_file(const std::string &path) const;
    std::string genotype_file(const InputSpec &input) const;
    std::string individual_file(const InputSpec &input) const;
    std::string marker_file(const InputSpec &input) const;
};

// Every row, in the order the command line's help lists the flags.
const std::vector<InputFormatRow> &input_formats();

// The row of `input`.
const InputFormatRow &input_format_row(const InputSpec &input);

// The row of the first format whose flag is `flag`, or nullptr.
const InputFormatRow *input_format_by_flag(const std::string &flag);

// The row whose ending `file` has (the longest; its length in
// *ending_size when given), or nullptr.
const InputFormatRow *input_format_by_ending(const std::string &file, size_t *ending_size = nullptr);

// `file` without the ending of its format (x.vcf.gz: x), unchanged when it
// has none.
std::string strip_format_ending(const std::string &file);

// The distinct flags of the rows for which `pick` holds, in table order,
// each with its value's name when `with_value` ("--bfile PREFIX").
std::vector<std::string> input_flags(bool (*pick)(const InputFormatRow &), bool with_value);

// `failed` (a read of `input`), with a pointer to the flag that reads the
// input when it is another format's: a file named with another row's
// ending (x.pgen given to --vcf) is a usage error saying so, and a prefix
// whose genotype file is missing but another prefix row's is there gets
// the flag that reads it added. `failed` itself otherwise (and when ok).
Status point_to_the_right_flag(const InputSpec &input, Status failed);

// "a, b or c" (`last` between the last two; ", " between the others).
std::string join_list(const std::vector<std::string> &items, const char *last = " or ");

}  // namespace tarnix

#endif
