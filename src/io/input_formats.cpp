#include "input_formats.h"

#include <algorithm>
#include <cstring>

#include "beagle_reader.h"
#include "bed_range.h"
#include "bed_reader.h"
#include "bim_fam.h"
#include "eigenstrat_reader.h"
#include "ped_reader.h"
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
    if (report == nullptr || I < 2 || I % 4 == 1 || M < 50) return;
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
    note_padding_individual(input.path, *store, report);
    return Status();
}

const RangeReader kBedRange = {
    [](const std::string &prefix, std::vector<Individual> *individuals) { return read_fam(prefix + ".fam", individuals); },
    [](const std::string &prefix, std::vector<Marker> *markers) { return read_bim(prefix + ".bim", markers); },
    [](const std::string &bed, size_t I, size_t M, size_t first, size_t count, PackedGenotypes *out,
       size_t *padded_rows) { return read_bed_rows(bed, I, M, first, count, out, BedLoad::map, padded_rows); },
    padding_verdict,
};

std::string plink_conversion(const char *flag, const std::string &path)
{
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
    r.flag = "--bfile", r.value_name = "PREFIX", r.detected_by = "--bfile";
    r.help = "PLINK binary input: PREFIX.bed, .bim, .fam";
    r.endings = {".bed"}, r.strip_ending = true, r.positional_prefix = true;
    r.genotypes = ".bed", r.individuals = ".fam", r.markers = ".bim", r.path_is_prefix = true;
    r.plink_row_lists = true;
    r.sex_origin = sexes_in_the_fam;
    r.read_calls = read_bed_input;
    r.range = &kBedRange;
    return r;
}

InputFormatRow vcf_calls()
{
    InputFormatRow r;
    r.format = InputFormat::vcf;
    r.flag = "--vcf", r.detected_by = "--vcf";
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
    r.flag = "--ped", r.value_name = "PREFIX", r.detected_by = "--ped";
    r.help = "PLINK text input: PREFIX.ped, .map";
    r.endings = {".ped"}, r.strip_ending = true;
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
    r.flag = "--eigenstrat", r.value_name = "PREFIX", r.detected_by = "--eigenstrat";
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
    r.flag = "--beagle", r.detected_by = "--beagle";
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
    InputFormatRow r;
    r.format = InputFormat::vcf, r.likelihoods = true;
    r.flag = "--vcf", r.detected_by = "--vcf with --gl PL or GL";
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
    const size_t t = std::strlen(tail);
    return s.size() > t && s.compare(s.size() - t, t, tail) == 0;
}

}  // namespace

const std::vector<InputFormatRow> &input_formats()
{
    // The help lists the flags in the order of their first rows.
    static const std::vector<InputFormatRow> rows = {plink_bed(), vcf_calls(), plink_ped(), eigenstrat(), beagle(),
                                                     vcf_likelihoods()};
    return rows;
}

const InputFormatRow &input_format_row(const InputSpec &input)
{
    // A VCF's likelihood row is picked by the field it is read from.
    const bool likelihoods = input.format == InputFormat::vcf && input.vcf_field != VcfField::gt;
    for (const InputFormatRow &row : input_formats())
        if (row.format == input.format && (input.format != InputFormat::vcf || row.likelihoods == likelihoods))
            return row;
    return input_formats().front();  // every InputFormat has a row (test_input_formats)
}

bool InputSpec::likelihoods() const { return input_format_row(*this).likelihoods; }

const InputFormatRow *input_format_by_flag(const std::string &flag)
{
    for (const InputFormatRow &row : input_formats())
        if (flag == row.flag) return &row;
    return nullptr;
}

const InputFormatRow *input_format_by_ending(const std::string &file, size_t *ending_size)
{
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
        for (const std::string &o : out) seen = seen || o == item;
        if (!seen) out.push_back(item);
    }
    return out;
}

std::string join_list(const std::vector<std::string> &items, const char *last)
{
    std::string s;
    for (size_t i = 0; i < items.size(); i++) {
        if (i > 0) s += i + 1 == items.size() ? last : ", ";
        s += items[i];
    }
    return s;
}

}  // namespace tarnix
