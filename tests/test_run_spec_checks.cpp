// The rules between a run's settings, as a library caller meets them: a
// RunSpec built without the command line reaches execute_run() and
// RunSpec::validate() with the same refusals the parser gives.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exact_sum.h"
#include "harness.h"
#include "run_pipeline.h"
#include "run_spec.h"

using namespace tarnix;

namespace {

class SilentConsole : public RunConsole {
  public:
    void print(const std::string &text) override { out += text; }
    void error(const std::string &line) override { out += line + "\n"; }
    std::string out;
};

// Four individuals, two of them male, and three markers on X, as a Beagle
// file named by a .fam: likelihoods whose store holds no hard call.
void write_gl_with_males(const TempDir &dir)
{
    std::string beagle = "marker\tallele1\tallele2";
    for (int i = 1; i <= 4; i++)
        for (int g = 0; g < 3; g++) beagle += "\tind" + std::to_string(i);
    beagle += "\n";
    for (int j = 1; j <= 3; j++) {
        beagle += "X_" + std::to_string(1000 * j) + "\t0\t2";
        for (int i = 0; i < 4; i++) beagle += (i + j) % 2 ? "\t0.8\t0.15\t0.05" : "\t0.1\t0.3\t0.6";
        beagle += "\n";
    }
    dir.write("gl.beagle", beagle);
    dir.write("gl.fam", "f1 ind1 0 0 1 -9\nf2 ind2 0 0 2 -9\nf3 ind3 0 0 1 -9\nf4 ind4 0 0 2 -9\n");
}

RunSpec gl_spec(const TempDir &dir)
{
    RunSpec spec;
    spec.input.format = InputFormat::beagle;
    spec.input.path = dir.file("gl.beagle");
    spec.input.fam = dir.file("gl.fam");
    spec.fit.K = 2;
    spec.fit.threads = 1;
    spec.analysis.k_values = {2};
    spec.out_prefix = dir.file("out");
    return spec;
}

}  // namespace

// Only the command line refused --haploid for genotype likelihoods: a
// library caller went on to mark the males' one-copy calls in the GL run's
// empty genotype store.
TEST(RunSpecChecks, HaploidWithLikelihoodsIsRefusedBeforeTheDataAreRead)
{
    TempDir dir;
    write_gl_with_males(dir);
    RunSpec spec = gl_spec(dir);
    spec.haploid = "male:23";
    SilentConsole console;
    LocalCombiner local;
    WholeInputLoader loader;
    RunOutcome outcome;
    const Status st = execute_run(spec, loader, local, RunPlacement{}, &console, &outcome);
    EXPECT_EQ(st.code(), StatusCode::usage) << st.message();
    EXPECT_NE(st.message().find("--haploid applies to hard calls"), std::string::npos) << st.message();
    for (const std::string &f : dir.list()) EXPECT_EQ(f.rfind("out", 0), std::string::npos) << f;
    // The same run without --haploid fits.
    spec.haploid.clear();
    const Status plain = execute_run(spec, loader, local, RunPlacement{}, &console, &outcome);
    EXPECT_TRUE(plain.ok()) << plain.message();
    EXPECT_TRUE(dir.exists("out.2.Q"));
}

// Every rule, on a spec built in code: the message names the flag as the
// command line spells it.
TEST(RunSpecChecks, EachRuleNamesItsFlag)
{
    TempDir dir;
    const struct {
        const char *what;
        std::function<void(RunSpec *)> change;
        const char *message;
    } cases[] = {
        {"sexes for GLs", [](RunSpec *s) { s->sex_file = "sexes.txt"; }, "--update-sex gives sexes for --haploid"},
        {"a VCF's .fam for GLs",
         [](RunSpec *s) {
             s->input.format = InputFormat::vcf;
             s->input.vcf_field = VcfField::pl;
             s->input.fam.clear();
             s->sex_file = "s.fam";
             s->sex_flag = "--fam";
         },
         "--fam gives sexes for --haploid"},
        {"names for a .bed",
         [](RunSpec *s) { s->input = InputSpec{InputFormat::bed, "b", 0, "names.fam"}; },
         "--fam names a --beagle file's individuals or gives a --vcf's sexes; a --bfile, --pfile, --ped or "
         "--eigenstrat input has its own"},
        {"--geno for GLs", [](RunSpec *s) { s->filters.geno = 0.1; }, "--geno filters hard calls"},
        {"--mind for GLs", [](RunSpec *s) { s->filters.mind = 0.1; }, "--mind filters hard calls"},
        {"--eval for GLs", [](RunSpec *s) { s->analysis.eval = true; }, "--eval reads hard calls"},
        {"--min-ind for calls",
         [](RunSpec *s) {
             s->input = InputSpec{InputFormat::bed, "b"};
             s->filters.min_ind = 3;
         },
         "--min-ind applies to genotype likelihoods (--beagle, --vcf with --gl PL or GL)"},
        {"P twice",
         [](RunSpec *s) {
             s->project = "a.P";
             s->init_p = "b.P";
         },
         "--project and --init-p both give P"},
        {"projection and supervision",
         [](RunSpec *s) {
             s->project = "a.P";
             s->supervised = "a.pop";
         },
         "--supervised excludes --project"},
        {"--haploid for a VCF's PL", [](RunSpec *s) {
             s->input.format = InputFormat::vcf;
             s->input.vcf_field = VcfField::pl;
             s->input.fam.clear();
             s->haploid = "male:X";
         },
         "--haploid applies to hard calls"},
        {"--haploid's list",
         [](RunSpec *s) {
             s->input = InputSpec{InputFormat::bed, "b"};
             s->haploid = "female:23";
         },
         "--haploid \"female:23\""},
        {"checkpoints of an analysis",
         [](RunSpec *s) {
             s->checkpoint_every = 60;
             s->analysis.cv_folds = 5;
         },
         "--checkpoint-every applies to a single fit"},
        {"resuming an analysis",
         [](RunSpec *s) {
             s->resume = "x.ckpt";
             s->analysis.reps = 2;
         },
         "--resume applies to a single fit"},
        {"a filter's range", [](RunSpec *s) { s->filters.maf = 0.7; }, "--maf"},
        {"the fit's own options", [](RunSpec *s) { s->fit.tol = -1; }, "tol must be zero or positive"},
    };
    for (const auto &c : cases) {
        RunSpec spec = gl_spec(dir);
        spec.analysis.reps = 1;
        c.change(&spec);
        const Status st = spec.validate();
        EXPECT_EQ(st.code(), StatusCode::usage) << c.what;
        EXPECT_NE(st.message().find(c.message), std::string::npos) << c.what << ": " << st.message();
    }
}

// The rules judge values, so a setting at its "off" value is no setting:
// what a caller without flags (Python, a spec built in code) leaves alone
// passes.
TEST(RunSpecChecks, OffValuesAndPlainSpecsPass)
{
    TempDir dir;
    RunSpec gl = gl_spec(dir);
    gl.filters.geno = default_filter_options().geno;
    gl.filters.mind = default_filter_options().mind;
    EXPECT_TRUE(gl.validate().ok()) << gl.validate().message();
    RunSpec calls = gl_spec(dir);
    calls.input = InputSpec{InputFormat::bed, "b"};
    calls.filters.min_ind = 0;
    calls.haploid = "male:23,24";
    calls.sex_file = "sexes.txt";
    calls.checkpoint_every = 0;
    EXPECT_TRUE(calls.validate().ok()) << calls.validate().message();
}
