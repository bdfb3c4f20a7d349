// The PLINK 2 reader against plink2 itself: VCFs made here, each with a
// property that makes plink2 store its records another way (plain rows,
// difference lists, one-bit rows, LD compression, multiallelic sites,
// missing calls, phase and dosage tracks, a compressed .pvar), turned into a .pgen set by plink2
// and into a .bed by plink2 from that set; the two must give the same
// store byte for byte, and the same .Q and .P. Then damaged files.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "external_tools.h"
#include "genotype_input.h"
#include "harness.h"
#include "pfile_reader.h"

using namespace tarnix;

namespace {

// Deterministic draws, so a failure is the same on every machine.
struct Draws {
    uint64_t s;
    uint32_t next()
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(s >> 33);
    }
    double unit() { return next() / 2147483648.0; }
};

// What kind of variants a fixture's VCF holds.
enum class Kind { common, rare, linked, multiallelic, missing, phased, dosage };

std::string gt(int alt_copies) { return alt_copies == 0 ? "0/0" : alt_copies == 1 ? "0/1" : alt_copies == 2 ? "1/1" : "./."; }

// A VCF of n samples and m variants of `kind`, every variant a site of its
// own on two chromosomes.
std::string make_vcf(Kind kind, int n, int m, uint64_t seed)
{
    Draws d{seed};
    std::string v = "##fileformat=VCFv4.2\n##contig=<ID=1>\n##contig=<ID=2>\n"
                    "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
                    "##FORMAT=<ID=DS,Number=1,Type=Float,Description=\"ALT dosage\">\n"
                    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
    for (int i = 0; i < n; i++) v += "\ts" + std::to_string(i);
    v += "\n";
    std::vector<int> previous(n, 0);
    for (int j = 0; j < m; j++) {
        std::vector<int> g(n);
        std::string alt = "G";
        const double p = 0.1 + 0.8 * d.unit();
        for (int i = 0; i < n; i++) g[i] = (d.unit() < p) + (d.unit() < p);
        switch (kind) {
            case Kind::common: break;
            case Kind::rare: {
                // Mostly one genotype with a few others: difference lists
                // against hom REF, hom ALT or missing, and one-bit rows.
                const int base = j % 4 == 3 ? 3 : j % 4 == 2 ? 2 : 0;
                const int other = j % 4 == 1 ? 1 : -1;
                for (int i = 0; i < n; i++) {
                    const double u = d.unit();
                    g[i] = u < 0.02 ? static_cast<int>(d.next() % 4) : (other >= 0 && u < 0.5) ? other : base;
                }
                break;
            }
            case Kind::linked:
                // Each variant but every fifth is the one before with a few
                // calls changed, or its mirror (REF and ALT exchanged).
                if (j % 5 != 0) {
                    const bool mirror = j % 5 == 3;
                    for (int i = 0; i < n; i++) g[i] = mirror && previous[i] < 3 ? 2 - previous[i] : previous[i];
                    for (int c = 0; c < 3; c++) g[d.next() % n] = static_cast<int>(d.next() % 4);
                }
                break;
            case Kind::multiallelic:
                if (j % 3 == 1) alt = "T,C";
                break;
            case Kind::missing:
                for (int i = 0; i < n; i++)
                    if (d.unit() < 0.15) g[i] = 3;
                break;
            case Kind::phased:
            case Kind::dosage: break;
        }
        v += (j < m / 2 ? "1\t" : "2\t") + std::to_string(1000 + 10 * j) + "\tv" + std::to_string(j) + "\tA\t" + alt +
             "\t.\t.\t.\t" + (kind == Kind::dosage ? "GT:DS" : "GT");
        for (int i = 0; i < n; i++) {
            std::string call = gt(g[i]);
            if (kind == Kind::phased && g[i] == 1) call = d.unit() < 0.5 ? "0|1" : "1|0";
            // A dosage near the call (within plink2's hard-call threshold,
            // 0.1, so the call stays), stored as a dosage track beside it.
            if (kind == Kind::dosage && g[i] < 3) call += ":" + std::to_string(g[i] == 2 ? 1.95 : g[i] + 0.05);
            // A second ALT in some calls of a multiallelic site.
            if (alt.size() > 1 && g[i] == 1 && d.unit() < 0.3) call = "0/2";
            v += "\t" + call;
        }
        v += "\n";
        previous = g;
    }
    return v;
}

// The record types of a variable-width .pgen, read from its header as the
// format description lays it out, so that a test shows that plink2 wrote
// the kind the fixture is for (main track: type & 7; a multiallelic
// track: type & 8).
std::set<int> record_types(const std::string &pgen_bytes)
{
    std::set<int> kinds;
    const auto *b = reinterpret_cast<const uint8_t *>(pgen_bytes.data());
    if (pgen_bytes.size() < 20 || b[2] != 0x10) return kinds;
    const uint32_t m = b[3] | b[4] << 8 | b[5] << 16 | static_cast<uint32_t>(b[6]) << 24;
    const int widths = b[11] & 15;
    const size_t types_at = 12 + 8 * ((m + 65535) / 65536);
    for (uint32_t j = 0; j < m && j < 65536; j++) {
        const uint8_t t = widths < 4 ? (b[types_at + j / 2] >> (4 * (j & 1))) & 15 : b[types_at + j];
        kinds.insert(t);
    }
    return kinds;
}

GenotypeStore read_ok(const InputSpec &in)
{
    GenotypeStore s;
    ReadReport r;
    const Status st = read_genotypes(in, &s, &r);
    EXPECT_TRUE(st.ok()) << in.path << ": " << st.message();
    return s;
}

std::string first_difference(const GenotypeStore &a, const GenotypeStore &b)
{
    if (a.individuals.size() != b.individuals.size()) return "individual counts differ";
    for (size_t i = 0; i < a.individuals.size(); i++)
        if (!(a.individuals[i] == b.individuals[i])) return "individual " + std::to_string(i);
    if (a.markers.size() != b.markers.size())
        return "marker counts differ: " + std::to_string(a.markers.size()) + " vs " + std::to_string(b.markers.size());
    for (size_t m = 0; m < a.markers.size(); m++) {
        if (!(a.markers[m] == b.markers[m])) return "marker " + std::to_string(m) + " " + a.markers[m].name;
        for (size_t i = 0; i < a.individuals.size(); i++)
            if (a.genotypes.get(m, i) != b.genotypes.get(m, i))
                return "genotype of marker " + std::to_string(m) + ", individual " + std::to_string(i);
    }
    if (!(a.genotypes == b.genotypes)) return "packed bytes (padding)";
    return "";
}

}  // namespace

// Each fixture: a VCF of one kind, plink2 --make-pgen (optionally vzs), and
// plink2 --pfile --make-bed (biallelic variants only, as a .bed holds no
// others). The store from the set must be the .bed's byte for byte.
TEST(PgenReader, EveryRecordKindPlink2WritesGivesThePlinkBedStore)
{
    const struct {
        const char *name;
        Kind kind;
        int n, m;
        bool vzs;
        std::set<int> kinds;  // main-track kinds the .pgen must hold
    } cases[] = {
        {"common", Kind::common, 301, 120, false, {0}},
        {"rare", Kind::rare, 300, 160, false, {1, 4, 6, 7}},
        {"rare_few", Kind::rare, 37, 80, false, {4}},
        {"linked", Kind::linked, 290, 150, false, {2, 3}},
        {"multiallelic", Kind::multiallelic, 123, 90, false, {0}},
        {"missing", Kind::missing, 202, 100, false, {0}},
        {"vzs", Kind::linked, 150, 100, true, {2}},
        {"phased", Kind::phased, 77, 60, false, {0}},
        {"dosage", Kind::dosage, 66, 60, false, {0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        d.write("x.vcf", make_vcf(c.kind, c.n, c.m, 11));
        std::vector<std::string> make = {"--vcf", "x.vcf"};
        if (c.kind == Kind::dosage) make.push_back("dosage=DS");
        make.push_back("--make-pgen");
        if (c.vzs) make.push_back("vzs");
        make.insert(make.end(), {"--threads", "1", "--out", "x"});
        const RunResult pg = run_tool(d, "plink2", make);
        ASSERT_EQ(pg.status, 0) << pg.out << pg.err;
        std::vector<std::string> to_bed = {"--pfile", "x"};
        if (c.vzs) to_bed.push_back("vzs");
        to_bed.insert(to_bed.end(), {"--max-alleles", "2", "--make-bed", "--threads", "1", "--out", "x"});
        const RunResult bed = run_tool(d, "plink2", to_bed);
        ASSERT_EQ(bed.status, 0) << bed.out << bed.err;
        EXPECT_EQ(d.exists("x.pvar.zst"), c.vzs);
        const std::set<int> types = record_types(d.read("x.pgen"));
        const auto any = [&](int mask, int value) {
            for (int t : types)
                if ((t & mask) == value) return true;
            return false;
        };
        for (int k : c.kinds) EXPECT_TRUE(any(7, k)) << "plink2 wrote no record of kind " << k;
        if (c.kind == Kind::multiallelic) {
            EXPECT_TRUE(any(8, 8)) << "plink2 wrote no multiallelic track";
        }
        if (c.kind == Kind::phased) {
            EXPECT_TRUE(any(16, 16)) << "plink2 wrote no phase track";
        }
        if (c.kind == Kind::dosage) {
            EXPECT_TRUE(any(0x20, 0x20) || any(0x40, 0x40)) << "plink2 wrote no dosage track";
        }

        const GenotypeStore want = read_ok({InputFormat::bed, d.file("x")});
        const GenotypeStore got = read_ok({InputFormat::pgen, d.file("x")});
        ASSERT_FALSE(want.markers.empty());
        EXPECT_EQ(first_difference(got, want), "");
        // Decoded in spans side by side, cut inside runs of LD-compressed
        // records: the same store.
        InputSpec threaded{InputFormat::pgen, d.file("x")};
        threaded.threads = 3;  // four spans: cut at rows 37, 75, 112 of 150, LD-compressed ones
        EXPECT_EQ(first_difference(read_ok(threaded), want), "");
        // And the fits on them: the same .Q and .P, to the byte.
        const RunResult fit_bed = run_tarnix(d, {"--bfile", "x", "--K", "2", "--max-iter", "5", "--threads", "2", "--out", "b"});
        const RunResult fit_pgen = run_tarnix(d, {"--pfile", "x", "--K", "2", "--max-iter", "5", "--threads", "2", "--out", "p"});
        ASSERT_EQ(fit_bed.status, 0) << fit_bed.err;
        ASSERT_EQ(fit_pgen.status, 0) << fit_pgen.err;
        EXPECT_EQ(d.read("p.2.Q"), d.read("b.2.Q"));
        EXPECT_EQ(d.read("p.2.P"), d.read("b.2.P"));
        // A .P of the .pgen run projects the .bed study, and the other way.
        if (c.kind == Kind::common) {
            const RunResult onto_bed = run_tarnix(d, {"--bfile", "x", "--K", "2", "--project", "p.2.P", "--out", "pb"});
            const RunResult onto_pgen = run_tarnix(d, {"--pfile", "x", "--K", "2", "--project", "b.2.P", "--out", "bp"});
            ASSERT_EQ(onto_bed.status, 0) << onto_bed.err;
            ASSERT_EQ(onto_pgen.status, 0) << onto_pgen.err;
            EXPECT_EQ(d.read("pb.2.Q"), d.read("bp.2.Q"));
        }
        if (c.kind == Kind::missing) {
            size_t missing = 0;
            for (size_t j = 0; j < got.markers.size(); j++)
                for (size_t i = 0; i < got.individuals.size(); i++) missing += got.genotypes.get(j, i) == kMissing;
            EXPECT_GT(missing, got.markers.size() * got.individuals.size() / 10) << "the fixture should miss 15 % of calls";
        }
        if (c.kind == Kind::multiallelic) {
            EXPECT_EQ(got.markers.size(), static_cast<size_t>(c.m - c.m / 3));
            GenotypeStore again;
            ReadReport report;
            ASSERT_TRUE(read_genotypes({InputFormat::pgen, d.file("x")}, &again, &report).ok());
            ASSERT_EQ(report.notes.size(), 1u);
            EXPECT_NE(report.notes[0].find("x.pvar: skipped 30 multiallelic variants"), std::string::npos) << report.notes[0];
        }
    }
}

namespace {

// One small set written by plink2 (linked variants, so its records are of
// several kinds), for the damaged-file cases to start from.
class DamagedPfile : public testing::Test {
  protected:
    void SetUp() override
    {
        d_.write("x.vcf", make_vcf(Kind::linked, 30, 20, 5));
        const RunResult pg = run_tool(d_, "plink2", {"--vcf", "x.vcf", "--make-pgen", "--threads", "1", "--out", "x"});
        ASSERT_EQ(pg.status, 0) << pg.err;
        pgen_ = d_.read("x.pgen");
        pvar_ = d_.read("x.pvar");
        psam_ = d_.read("x.psam");
    }
    // The error of reading the set after `damage` rewrote its files.
    std::string error_after(const std::string &pgen, const std::string &pvar, const std::string &psam)
    {
        d_.write("x.pgen", pgen);
        d_.write("x.pvar", pvar);
        d_.write("x.psam", psam);
        GenotypeStore s;
        ReadReport r;
        const Status st = read_genotypes({InputFormat::pgen, d_.file("x")}, &s, &r);
        EXPECT_TRUE(s.empty());
        return st.ok() ? "(read without error)" : st.message();
    }
    TempDir d_;
    std::string pgen_, pvar_, psam_;
};

std::string drop_last_line(std::string text)
{
    text.pop_back();
    return text.substr(0, text.rfind('\n') + 1);
}

}  // namespace

TEST_F(DamagedPfile, ErrorsNameTheFileAndTheVariant)
{
    ASSERT_EQ(pgen_[2], 0x10);
    std::string bad_type = pgen_;
    bad_type[12 + 8 + 1] = static_cast<char>((bad_type[12 + 8 + 1] & 0xF0) | 5);  // variant 3's type: 5
    std::string other_mode = pgen_;
    other_mode[2] = 0x20;
    std::string dosage_mode = pgen_;
    dosage_mode[2] = 0x03;
    std::string extra_field = pvar_;
    const size_t line3 = extra_field.find('\n', extra_field.find("\tv1\t")) ;
    extra_field.insert(line3, "\textra");
    const struct {
        const char *name;
        std::string pgen, pvar, psam;
        std::vector<std::string> says;
    } cases[] = {
        {"truncated record", pgen_.substr(0, pgen_.size() - 3), pvar_, psam_,
         {"x.pgen: variant 20 (line ", "x.pvar): truncated record"}},
        {"unknown record type", bad_type, pvar_, psam_, {"x.pgen: variant 3 ", "record type 5", "not read"}},
        {"index file mode", other_mode, pvar_, psam_, {"x.pgen: storage mode 20", "separate file"}},
        {"dosage mode", dosage_mode, pvar_, psam_, {"x.pgen: storage mode 03", "erase-dosage"}},
        {"not a pgen", "PK\x03\x04 not a pgen", pvar_, psam_, {"x.pgen: not a PLINK 2 .pgen file"}},
        {"pvar column count", pgen_, extra_field, psam_, {"x.pvar, line ", "expected 5 fields (CHROM POS ID REF ALT), found 6"}},
        {"sample count", pgen_, pvar_, drop_last_line(psam_), {"x.pgen: holds 30 samples, the .psam 29"}},
        {"variant count", pgen_, drop_last_line(pvar_), psam_, {"x.pgen: holds 20 variants, the .pvar 19"}},
        {"psam header", pgen_, pvar_, "#NAME SEX\n" + psam_.substr(psam_.find('\n') + 1),
         {"x.psam, line 1: the last header line starts neither with #FID nor with #IID"}},
        {"pvar column name", pgen_, "#CHROM POS ID REF ALT DEPTH\n" + pvar_.substr(pvar_.find("\n1\t") + 1), psam_,
         {"x.pvar, line 1: unknown column 'DEPTH'"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string e = error_after(c.pgen, c.pvar, c.psam);
        for (const std::string &part : c.says) EXPECT_NE(e.find(part), std::string::npos) << e;
    }
    // Through the command line: a message and status 1, no output files.
    error_after(pgen_.substr(0, pgen_.size() - 3), pvar_, psam_);
    const RunResult r = run_tarnix(d_, {"--pfile", "x", "--K", "2", "--out", "o"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("truncated record"), std::string::npos) << r.err;
    EXPECT_FALSE(d_.exists("o.2.Q"));
}

// A .pvar.zst cut short is refused as such, not read as fewer variants.
TEST_F(DamagedPfile, TruncatedCompressedPvarIsRefused)
{
    const RunResult z = run_tool(d_, "plink2", {"--pfile", "x", "--make-pgen", "vzs", "--threads", "1", "--out", "z"});
    ASSERT_EQ(z.status, 0) << z.err;
    const std::string zst = d_.read("z.pvar.zst");
    d_.write("z.pvar.zst", zst.substr(0, zst.size() / 2));
    GenotypeStore s;
    ReadReport r;
    const Status st = read_genotypes({InputFormat::pgen, d_.file("z")}, &s, &r);
    EXPECT_NE(st.message().find("z.pvar.zst: truncated zstd file"), std::string::npos) << st.message();
}

// The text files as plink2 reads them: .pvar columns in another order, a
// CM column, no header at all (a .bim's layout); a .psam with families,
// parents, sexes in each spelling and a phenotype. The store must be what
// the .bed plink2 writes from the same set gives.
TEST_F(DamagedPfile, TextLayoutsReadAsPlink2ReadsThem)
{
    std::string psam = "#FID\tIID\tPAT\tMAT\tSEX\tPHENO1\tAGE\n";
    const char *sexes[] = {"1", "2", "M", "f", "NA", "0"};
    for (int i = 0; i < 30; i++)
        psam += "fam" + std::to_string(i % 4) + "\ts" + std::to_string(i) + "\t" + (i % 5 == 0 ? "s1" : "0") + "\t0\t" +
                sexes[i % 6] + "\t" + (i % 7 == 0 ? "NA" : i % 2 ? "2" : "1") + "\t" + std::to_string(30 + i) + "\n";
    // The same variants, columns shuffled, a CM column added.
    std::string pvar = "##source=test\n#CHROM\tID\tREF\tALT\tCM\tPOS\tINFO\n";
    std::string headerless;
    size_t at = pvar_.find("\n1\t") + 1;
    while (at < pvar_.size()) {
        const size_t end = pvar_.find('\n', at);
        std::vector<std::string> f;
        for (size_t p = at, q; p < end; p = q + 1) {
            q = std::min(pvar_.find('\t', p), end);
            f.push_back(pvar_.substr(p, q - p));
        }
        const std::string cm = std::to_string(f.size() * 0.25 + static_cast<double>(at % 7));
        pvar += f[0] + "\t" + f[2] + "\t" + f[3] + "\t" + f[4] + "\t" + cm + "\t" + f[1] + "\tDP=3\n";
        headerless += f[0] + " " + f[2] + " " + cm + " " + f[1] + " " + f[4] + " " + f[3] + "\n";
        at = end + 1;
    }
    for (const std::string &variants : {pvar, headerless}) {
        SCOPED_TRACE(variants.substr(0, 40));
        d_.write("x.pgen", pgen_);
        d_.write("x.pvar", variants);
        d_.write("x.psam", psam);
        const RunResult bed = run_tool(d_, "plink2", {"--pfile", "x", "--make-bed", "--threads", "1", "--out", "x"});
        ASSERT_EQ(bed.status, 0) << bed.out << bed.err;
        const GenotypeStore want = read_ok({InputFormat::bed, d_.file("x")});
        const GenotypeStore got = read_ok({InputFormat::pgen, d_.file("x")});
        EXPECT_EQ(first_difference(got, want), "");
        ASSERT_EQ(got.individuals.size(), 30u);
        EXPECT_EQ(got.individuals[2].sex, "1");  // M
        EXPECT_EQ(got.individuals[3].sex, "2");  // f
        EXPECT_EQ(got.individuals[7].phenotype, "-9");  // NA
        EXPECT_NE(got.markers[1].cm, 0.0);
    }
    // --haploid takes the males from the .psam's SEX.
    const RunResult haploid = run_tarnix(d_, {"--pfile", "x", "--K", "2", "--haploid", "male:1,2", "--out", "h"});
    EXPECT_EQ(haploid.status, 1);
    EXPECT_NE(haploid.err.find("is male (sex 1 or M in the .psam) but heterozygous"), std::string::npos) << haploid.err;
}

// The fixed-width storage modes: 01 (a .bed under the .pgen's name) and 02
// (plain 2-bit rows in the .pgen's own coding, no record table), made here
// from the .bed plink2 writes of the set; and the files given by name.
TEST_F(DamagedPfile, FixedWidthModesAndFilesByName)
{
    const RunResult bed = run_tool(d_, "plink2", {"--pfile", "x", "--make-bed", "--threads", "1", "--out", "x"});
    ASSERT_EQ(bed.status, 0) << bed.err;
    const GenotypeStore want = read_ok({InputFormat::bed, d_.file("x")});
    const std::string bed_bytes = d_.read("x.bed");
    const size_t N = want.individuals.size(), M = want.markers.size(), row = (N + 3) / 4;
    std::string fixed = "\x6c\x1b\x02";
    for (int b = 0; b < 4; b++) fixed += static_cast<char>((M >> (8 * b)) & 255);
    for (int b = 0; b < 4; b++) fixed += static_cast<char>((N >> (8 * b)) & 255);
    fixed += '\x40';
    // .bed codes 0 (hom ALT), 1 (missing), 2 (het), 3 (hom REF) as the
    // .pgen's 2, 3, 1, 0; padding zero.
    static const uint8_t recode[4] = {2, 3, 1, 0};
    for (size_t j = 0; j < M; j++)
        for (size_t k = 0; k < row; k++) {
            uint8_t out = 0;
            for (size_t s = 0; s < 4 && 4 * k + s < N; s++)
                out |= static_cast<uint8_t>(recode[(static_cast<uint8_t>(bed_bytes[3 + j * row + k]) >> (2 * s)) & 3] << (2 * s));
            fixed += static_cast<char>(out);
        }
    for (const std::string &pgen : {bed_bytes, fixed}) {
        SCOPED_TRACE(pgen[2] == 1 ? "mode 01" : "mode 02");
        d_.write("x.pgen", pgen);
        EXPECT_EQ(first_difference(read_ok({InputFormat::pgen, d_.file("x")}), want), "");
    }
    // --pgen, --pvar, --psam: three names of their own.
    d_.write("geno.bin", pgen_);
    d_.write("variants.txt", pvar_);
    d_.write("samples.txt", psam_);
    const RunResult named = run_tarnix(d_, {"--pgen", "geno.bin", "--pvar", "variants.txt", "--psam", "samples.txt",
                                            "--K", "2", "--max-iter", "3", "--out", "n"});
    const RunResult prefix = run_tarnix(d_, {"--bfile", "x", "--K", "2", "--max-iter", "3", "--out", "b"});
    ASSERT_EQ(named.status, 0) << named.err;
    ASSERT_EQ(prefix.status, 0) << prefix.err;
    EXPECT_EQ(d_.read("n.2.Q"), d_.read("b.2.Q"));
    const RunResult alone = run_tarnix(d_, {"--pvar", "variants.txt", "--K", "2"});
    EXPECT_EQ(alone.status, 2);
    EXPECT_NE(alone.err.find("--pvar names a file of a PLINK 2 set"), std::string::npos) << alone.err;
}

// The flags naming one file each mix with the prefix: --pgen FILE.pgen
// alone takes its .pvar and .psam beside it, --pfile with --psam another
// sample file; another format's flag takes none of them.
TEST_F(DamagedPfile, FilesByNameBesideAPrefix)
{
    const RunResult whole = run_tarnix(d_, {"--pfile", "x", "--K", "2", "--max-iter", "3", "--out", "w"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    d_.write("samples.txt", psam_);
    for (const std::vector<std::string> &input :
         {std::vector<std::string>{"--pgen", "x.pgen"}, std::vector<std::string>{"--pfile", "x", "--psam", "samples.txt"}}) {
        std::vector<std::string> args = input;
        for (const char *a : {"--K", "2", "--max-iter", "3", "--out", "n"}) args.push_back(a);
        const RunResult r = run_tarnix(d_, args);
        ASSERT_EQ(r.status, 0) << input[0] << ": " << r.err;
        EXPECT_EQ(d_.read("n.2.Q"), d_.read("w.2.Q")) << input[0];
    }
    d_.write("samples.txt", drop_last_line(psam_));
    const RunResult short_psam = run_tarnix(d_, {"--pfile", "x", "--psam", "samples.txt", "--K", "2"});
    EXPECT_EQ(short_psam.status, 1);
    EXPECT_NE(short_psam.err.find("the .psam 29"), std::string::npos) << short_psam.err;
    const RunResult other = run_tarnix(d_, {"--bfile", "x", "--psam", "x.psam", "--K", "2"});
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.err.find("--psam names a file of a PLINK 2 set: give --pfile PREFIX or --pgen FILE"),
              std::string::npos)
        << other.err;
}

// A range of rows (one process's share) read alone equals those rows of
// the whole read, also when it starts inside a run of LD-compressed
// records, whose reference lies before the range.
TEST_F(DamagedPfile, ARangeOfRowsIsThoseRowsOfTheWholeRead)
{
    const PfilePaths paths = pfile_paths(d_.file("x"));
    GenotypeStore whole;
    ASSERT_TRUE(read_pfile(paths, &whole, nullptr).ok());
    const size_t M = whole.markers.size(), row = whole.genotypes.bytes_per_marker();
    for (size_t first : {size_t{0}, size_t{3}, size_t{7}, size_t{13}}) {
        SCOPED_TRACE(first);
        GenotypeStore part;
        ASSERT_TRUE(read_pfile(paths, &part, nullptr, 1, first, M - first).ok());
        ASSERT_EQ(part.genotypes.n_markers(), M - first);
        for (size_t j = 0; j < M - first; j++)
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(part.genotypes.row(j)), row),
                      std::string(reinterpret_cast<const char *>(whole.genotypes.row(first + j)), row))
                << "row " << first + j;
    }
}

// A PLINK 2 set given to another format's flag: the message names --pfile.
TEST_F(DamagedPfile, OtherFormatsFlagsPointToPfile)
{
    const RunResult bfile = run_tarnix(d_, {"--bfile", "x", "--K", "2"});
    EXPECT_EQ(bfile.status, 1);
    EXPECT_NE(bfile.err.find("x.fam: cannot open"), std::string::npos) << bfile.err;
    EXPECT_NE(bfile.err.find("x.pgen is a PLINK 2 set: read it with --pfile x"), std::string::npos) << bfile.err;
    const RunResult vcf = run_tarnix(d_, {"--vcf", "x.pgen", "--K", "2"});
    EXPECT_EQ(vcf.status, 2);
    EXPECT_NE(vcf.err.find("x.pgen: a PLINK 2 .pgen, not a VCF: read it with --pfile x"), std::string::npos) << vcf.err;
}
