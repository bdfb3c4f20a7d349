// The Beagle and VCF likelihood files of tarnix-sim.
#include "gl_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <htslib/vcf.h>

#include "read_model.h"

using tarnix::Status;
using tarnix::StatusCode;

// Markers 0 to 3 get bases 0 to 3, then the cycle repeats. Allele "2" adds an offset of 1 to 3
// that changes every fourth marker, so the two bases always differ: marker 5 has base 1 (C) and
// offset 2, giving base 3 (T). Both functions need m to be non-negative.
int allele1_base(int64_t m) { return static_cast<int>(m % 4); }

// One of the three other bases, cycling more slowly than allele "1".
int allele2_base(int64_t m) { return (allele1_base(m) + 1 + static_cast<int>((m / 4) % 3)) % 4; }

char base_letter(int b) { return "ACGT"[b]; }

// Unsigned arithmetic wraps, and the mask keeps 32 bits, so the result is the same where unsigned
// long is wider. Seed 0 does not map to 0 because of the added constant.
unsigned long read_seed(uint64_t seed)
{
    // Any fixed mixing will do; it keeps a seed's reads apart from the
    // genotype stream of seed + 1.
    return static_cast<unsigned long>((seed * 2654435761u + 0x9E3779B9u) & 0xFFFFFFFFu);
}

namespace {

// Markers are counted from 0 in the code and from 1 in the name, so m = 0 is "1_1" in both
// formats.
std::string marker_name(int64_t m) { return "1_" + std::to_string(m + 1); }

// The Beagle file, written through htslib's BGZF (gzip-compatible).
class BeagleOut {
  public:
    // Covers early returns only. Its result is dropped, so a successful file has to go through
    // close(), which reports errors.
    ~BeagleOut()
    {
        if (f_ != nullptr) bgzf_close(f_);
    }
    Status open(const std::string &path, int64_t I)
    {
        path_ = path;
        f_ = bgzf_open(path.c_str(), "w");
        if (f_ == nullptr) return Status::error(StatusCode::io_error, "cannot create " + path + ": " + strerror(errno));
        line_ = "marker\tallele1\tallele2";
        for (int64_t i = 0; i < I; i++) {
            const std::string name = "\tInd" + std::to_string(i);
            line_ += name + name + name;
        }
        line_ += '\n';
        return put();
    }
    // Starts a new row by overwriting line_. One add() per individual, in order, must follow
    // before end() writes the row out.
    void begin(int64_t m)
    {
        line_ = marker_name(m);
        line_ += '\t';
        // Alleles are written as the digits 0 to 3 here, not as the letters used in the VCF.
        line_ += static_cast<char>('0' + allele1_base(m));
        line_ += '\t';
        line_ += static_cast<char>('0' + allele2_base(m));
    }
    void add(const std::array<double, 3> &l)
    {
        // Large enough: a value with six significant digits takes at most 13 characters, so three
        // of them with their tabs come to 42.
        char buf[64];
        int n = snprintf(buf, sizeof buf, "\t%.6g\t%.6g\t%.6g", l[0], l[1], l[2]);
        line_.append(buf, static_cast<size_t>(n));
    }
    Status end()
    {
        line_ += '\n';
        return put();
    }
    Status close()
    {
        int rc = bgzf_close(f_);
        // Cleared even when closing failed, so that the destructor does not close the handle a
        // second time.
        f_ = nullptr;
        if (rc != 0) return Status::error(StatusCode::io_error, "cannot write " + path_);
        return Status();
    }

  private:
    Status put()
    {
        if (bgzf_write(f_, line_.data(), line_.size()) != static_cast<ssize_t>(line_.size()))
            return Status::error(StatusCode::io_error, "cannot write " + path_);
        return Status();
    }
    BGZF *f_ = nullptr;
    std::string path_, line_;
};

// The VCF, bgzipped by htslib. REF is allele "2" and ALT allele "1", so that
// tarnix's reading (A2 = REF) estimates the frequency of allele "2" as P.true.
class VcfOut {
  public:
    // open() can return halfway, so each handle is tested on its own.
    ~VcfOut()
    {
        if (rec_ != nullptr) bcf_destroy(rec_);
        if (hdr_ != nullptr) bcf_hdr_destroy(hdr_);
        if (f_ != nullptr) hts_close(f_);
    }
    Status open(const std::string &path, int64_t I, int64_t M)
    {
        path_ = path;
        f_ = hts_open(path.c_str(), "wz");
        if (f_ == nullptr) return Status::error(StatusCode::io_error, "cannot create " + path + ": " + strerror(errno));
        hdr_ = bcf_hdr_init("w");
        rec_ = bcf_init();
        if (hdr_ == nullptr || rec_ == nullptr) return Status::error(StatusCode::out_of_memory, "cannot allocate the VCF header");
        const std::string lines[] = {
            "##source=tarnix-sim",
            "##contig=<ID=1,length=" + std::to_string(M) + ">",
            "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype of the largest likelihood; missing where all are equal\">",
            "##FORMAT=<ID=PL,Number=G,Type=Integer,Description=\"Phred-scaled genotype likelihoods, rounded, the largest at 0\">",
            "##FORMAT=<ID=GL,Number=G,Type=Float,Description=\"log10 genotype likelihoods, scaled to sum to 1\">",
        };
        for (const std::string &l : lines)
            if (bcf_hdr_append(hdr_, l.c_str()) != 0) return Status::error(StatusCode::internal, "bad VCF header line " + l);
        for (int64_t i = 0; i < I; i++)
            if (bcf_hdr_add_sample(hdr_, ("IND" + std::to_string(i + 1)).c_str()) != 0)
                return Status::error(StatusCode::out_of_memory, "cannot add the VCF samples");
        // Samples added to the header take effect only after the sync, so it has to come before
        // the header is written.
        if (bcf_hdr_sync(hdr_) != 0 || bcf_hdr_write(f_, hdr_) != 0) return Status::error(StatusCode::io_error, "cannot write " + path);
        gt_.resize(2 * static_cast<size_t>(I));
        pl_.resize(3 * static_cast<size_t>(I));
        gl_.resize(3 * static_cast<size_t>(I));
        return Status();
    }
    // Individual i's likelihoods at the current marker, as natural logs.
    void set(size_t i, const std::array<double, 3> &ln_l)
    {
        // Subtracting the largest value before exp() makes one term exactly 1, so the sum cannot
        // underflow to zero when many reads make all three likelihoods tiny.
        const double top = std::max({ln_l[0], ln_l[1], ln_l[2]});
        const double log_sum = top + std::log(std::exp(ln_l[0] - top) + std::exp(ln_l[1] - top) + std::exp(ln_l[2] - top));
        // VCF order REF/REF, REF/ALT, ALT/ALT is "2/2", "2/1", "1/1".
        for (int v = 0; v < 3; v++) {
            const double l = ln_l[2 - v];
            // Relative to the best genotype: one that is ten times less likely gets 10, the best
            // itself 0.
            pl_[3 * i + v] = static_cast<int32_t>(std::lround(-10.0 * (l - top) / std::log(10.0)));
            gl_[3 * i + v] = static_cast<float>((l - log_sum) / std::log(10.0));
        }
        // Negative when all three likelihoods are equal, as with no reads; both alleles are then
        // set to missing.
        const int g = most_likely_genotype(ln_l);
        if (g < 0) {
            gt_[2 * i] = gt_[2 * i + 1] = bcf_gt_missing;
        } else {
            // ALT copies (allele index 1) are the copies of allele "1".
            gt_[2 * i] = bcf_gt_unphased(g == 0 ? 1 : 0);
            // Together the two lines give 1/1 for g = 0, 0/1 for g = 1 and 0/0 for g = 2.
            gt_[2 * i + 1] = bcf_gt_unphased(g == 2 ? 0 : 1);
        }
    }
    Status write(int64_t m)
    {
        bcf_clear(rec_);
        // Refers to the single contig declared in open(). Positions are 0-based in htslib, so
        // marker m appears in the file at m + 1, matching its name.
        rec_->rid = 0;
        rec_->pos = m;
        const std::string id = marker_name(m);
        // REF comes first, so allele "2" leads: marker 0 gives "C,A".
        const char alleles[4] = {base_letter(allele2_base(m)), ',', base_letter(allele1_base(m)), '\0'};
        const int n = static_cast<int>(gt_.size() / 2);
        if (bcf_update_id(hdr_, rec_, id.c_str()) < 0 || bcf_update_alleles_str(hdr_, rec_, alleles) < 0 ||
            bcf_update_genotypes(hdr_, rec_, gt_.data(), 2 * n) < 0 ||
            bcf_update_format_int32(hdr_, rec_, "PL", pl_.data(), 3 * n) < 0 ||
            bcf_update_format_float(hdr_, rec_, "GL", gl_.data(), 3 * n) < 0)
            return Status::error(StatusCode::out_of_memory, "cannot build VCF record " + id);
        if (bcf_write(f_, hdr_, rec_) != 0) return Status::error(StatusCode::io_error, "cannot write " + path_);
        return Status();
    }
    Status close()
    {
        int rc = hts_close(f_);
        f_ = nullptr;
        if (rc != 0) return Status::error(StatusCode::io_error, "cannot write " + path_);
        return Status();
    }

  private:
    htsFile *f_ = nullptr;
    bcf_hdr_t *hdr_ = nullptr;
    bcf1_t *rec_ = nullptr;
    std::string path_;
    // Reused for every marker, so set() must be called for all individuals before each write(), or
    // values of the previous marker would remain.
    std::vector<int32_t> gt_, pl_;
    std::vector<float> gl_;
};

}  // namespace

Status write_gl_files(const SimSettings &s, const std::vector<uint8_t> &copies2, const std::string &prefix, gsl_rng *r,
                      std::vector<std::pair<std::string, std::string>> *temps)
{
    const int64_t I = s.individuals, M = s.markers;
    // htslib logs its own failures; the Status says what the user needs.
    const enum htsLogLevel saved = hts_get_log_level();
    hts_set_log_level(HTS_LOG_OFF);
    // Puts the previous log level back on every return path. Being declared before the two
    // writers, it is destroyed after them, so their closing also runs with logging off.
    struct Restore {
        enum htsLogLevel level;
        ~Restore() { hts_set_log_level(level); }
    } restore{saved};

    BeagleOut beagle;
    VcfOut vcf;
    if (s.gl_beagle) {
        // Recorded before opening, so the caller knows the temporary name even if open() or a
        // later step fails.
        temps->emplace_back(prefix + ".beagle.gz.tmp", prefix + ".beagle.gz");
        TARNIX_RETURN_IF_ERROR(beagle.open(temps->back().first, I));
    }
    if (s.gl_vcf) {
        temps->emplace_back(prefix + ".vcf.gz.tmp", prefix + ".vcf.gz");
        TARNIX_RETURN_IF_ERROR(vcf.open(temps->back().first, I, M));
    }

    std::vector<double> mean_depth(static_cast<size_t>(I));
    for (double &d : mean_depth) d = draw_mean_depth(r, s.depth, s.depth_sd);
    for (int64_t m = 0; m < M; m++) {
        if (s.gl_beagle) beagle.begin(m);
        for (int64_t i = 0; i < I; i++) {
            // Individual-major index: with M = 1000, individual 2 at marker 5 is element 2005.
            const int g = copies2[static_cast<size_t>(i) * static_cast<size_t>(M) + static_cast<size_t>(m)];
            // Drawn once per individual and marker and shared by both formats, so choosing one or
            // both does not change the random stream.
            const std::array<double, 3> ln_l = read_log_likelihoods(draw_reads(r, g, mean_depth[static_cast<size_t>(i)], s.error), s.error);
            if (s.gl_beagle) beagle.add(normalised_likelihoods(ln_l));
            if (s.gl_vcf) vcf.set(static_cast<size_t>(i), ln_l);
        }
        if (s.gl_beagle) TARNIX_RETURN_IF_ERROR(beagle.end());
        if (s.gl_vcf) TARNIX_RETURN_IF_ERROR(vcf.write(m));
    }
    // Closed explicitly because the last buffered data is written at this point, and a failure
    // there must reach the caller.
    if (s.gl_beagle) TARNIX_RETURN_IF_ERROR(beagle.close());
    if (s.gl_vcf) TARNIX_RETURN_IF_ERROR(vcf.close());
    return Status();
}
