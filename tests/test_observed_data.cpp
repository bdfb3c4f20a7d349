// The run's data object, both kinds held to one contract: a fold, a
// replicate and a dropped marker are what the same data built that way
// from the start would be, to the bit and to the identity; what only hard
// calls can do is refused for likelihoods with the flag named, including
// through prepare_run, whichever front-end built the data.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cross_validation.h"
#include "engine_data.h"
#include "gl_store.h"
#include "hard_call_data.h"
#include "likelihood_data.h"
#include "prepared_run.h"

using namespace tarnix;

namespace {

GenotypeStore small_store()
{
    SimSettings s;
    s.individuals = 24;
    s.markers = 150;
    s.populations = 2;
    s.missing = 0.05;
    s.seed = 11;
    return sim_store(s, nullptr);
}

// Rows `rows` of g (repeats allowed), as a store of their own.
GenotypeStore with_rows(const GenotypeStore &g, const std::vector<size_t> &rows)
{
    GenotypeStore out;
    out.individuals = g.individuals;
    out.genotypes = PackedGenotypes(g.individuals.size(), rows.size());
    for (size_t j = 0; j < rows.size(); j++) {
        out.markers.push_back(g.markers[rows[j]]);
        for (size_t i = 0; i < g.individuals.size(); i++) out.genotypes.set(j, i, g.genotypes.get(rows[j], i));
    }
    return out;
}

enum class Kind { calls, likelihoods };
const Kind kKinds[] = {Kind::calls, Kind::likelihoods};
const char *name(Kind k) { return k == Kind::calls ? "hard calls" : "likelihoods"; }

// The calls of g as data of `kind` (likelihoods: indicator triples, a
// missing call flat, so that masking a call and flattening its triple
// are the same).
std::unique_ptr<ObservedData> as_kind(Kind kind, const GenotypeStore &g)
{
    if (kind == Kind::calls) return std::unique_ptr<ObservedData>(new HardCallData(g));
    return std::unique_ptr<ObservedData>(new LikelihoodData(gl_from_genotypes(g)));
}

FitOptions options()
{
    FitOptions o;
    o.K = 2;
    o.threads = 2;
    o.seed = 3;
    o.max_iter = 40;
    return o;
}

void expect_same_fit(const FitResult &a, const FitResult &b, const std::string &what)
{
    EXPECT_TRUE(same_bits(a.Q, b.Q)) << what;
    EXPECT_TRUE(same_bits(a.P, b.P)) << what;
    EXPECT_EQ(a.loglik, b.loglik) << what;
    EXPECT_EQ(a.iterations, b.iterations) << what;
}

TEST(ObservedData, DroppedMarkersLeaveTheDataOfTheRest)
{
    const GenotypeStore g = small_store();
    std::vector<size_t> keep;
    for (size_t j = 0; j < g.markers.size(); j++)
        if (j % 3 != 1) keep.push_back(j);
    for (Kind kind : kKinds) {
        std::unique_ptr<ObservedData> whole = as_kind(kind, g);
        ASSERT_TRUE(whole->keep_markers(keep).ok()) << name(kind);
        const std::unique_ptr<ObservedData> rest = as_kind(kind, with_rows(g, keep));
        ASSERT_EQ(whole->n_markers(), keep.size());
        EXPECT_EQ(whole->markers(), rest->markers()) << name(kind);
        // The checkpoint identity covers content and IDs: a drop that kept
        // the wrong rows, or stale markers, shows here.
        const FilterOptions filters = default_filter_options();
        EXPECT_TRUE(whole->identity(filters, options(), nullptr).facts ==
                    rest->identity(filters, options(), nullptr).facts)
            << name(kind);
        FitResult a, b;
        ASSERT_TRUE(whole->fit(options(), nullptr, &a, nullptr, FitHooks()).ok());
        ASSERT_TRUE(rest->fit(options(), nullptr, &b, nullptr, FitHooks()).ok());
        expect_same_fit(a, b, name(kind));
    }
}

TEST(ObservedData, FoldsAndReplicatesAreTheirDataFittedWhole)
{
    const GenotypeStore g = small_store();
    const FoldChoice choice{40, 9, 4, 1};  // a shard from marker 40 on
    int64_t masked = 0;
    GenotypeStore held_out = g;
    held_out.genotypes = mask_fold(g.genotypes, choice.first_marker, choice.seed, choice.folds, choice.fold, &masked);
    ASSERT_GT(masked, 0);
    std::vector<size_t> drawn;
    for (size_t j = 0; j < g.markers.size(); j++) drawn.push_back((j * 7 + 3) % g.markers.size());
    for (Kind kind : kKinds) {
        const std::unique_ptr<ObservedData> data = as_kind(kind, g);
        FitResult fold, whole;
        ASSERT_TRUE(data->fit_fold(choice, options(), nullptr, &fold, nullptr).ok()) << name(kind);
        ASSERT_TRUE(as_kind(kind, held_out)->fit(options(), nullptr, &whole, nullptr, FitHooks()).ok());
        expect_same_fit(fold, whole, std::string(name(kind)) + ", fold");
        // Scored on exactly the entries the fold held out.
        const FoldDeviance error = data->fold_error(choice, 16, fold.Q, fold.P, 2, nullptr);
        EXPECT_EQ(error.entries, masked) << name(kind);
        EXPECT_TRUE(error.finite);
        EXPECT_GT(error.deviance.value(), 0.0);

        FitResult replicate, drawn_whole;
        ASSERT_TRUE(data->fit_replicate(drawn, options(), nullptr, &replicate, nullptr).ok()) << name(kind);
        ASSERT_TRUE(as_kind(kind, with_rows(g, drawn))->fit(options(), nullptr, &drawn_whole, nullptr, FitHooks()).ok());
        expect_same_fit(replicate, drawn_whole, std::string(name(kind)) + ", replicate");
    }
}

TEST(ObservedData, KindsNameTheirOwnFactsAndEntries)
{
    const GenotypeStore g = small_store();
    FilterOptions filters = default_filter_options();
    filters.min_ind = 5;
    const std::unique_ptr<ObservedData> calls = as_kind(Kind::calls, g), gl = as_kind(Kind::likelihoods, g);
    const RunIdentity c = calls->identity(filters, options(), nullptr), l = gl->identity(filters, options(), nullptr);
    // The facts a checkpoint of either kind was written with: the filters
    // first, then the fit's own, the GL's with --min-ind among them.
    ASSERT_GE(c.facts.size(), 4u);
    EXPECT_EQ(c.facts[0].name, "--maf");
    EXPECT_EQ(c.facts[2].name, "--mind");
    EXPECT_EQ(c.facts[3].name, "K");
    EXPECT_EQ(l.facts[3].name, "--min-ind");
    EXPECT_EQ(l.facts[3].value, "5");
    EXPECT_EQ(identity_difference(c, l), "--min-ind: not recorded there");
    const RunIdentity store_facts = fit_identity(g, options(), nullptr);
    EXPECT_TRUE(std::vector<RunFact>(c.facts.begin() + 3, c.facts.end()) == store_facts.facts);
    // The same calls as indicator triples are other content: a checkpoint
    // of one kind never resumes the other.
    const auto content = [](const RunIdentity &id) {
        for (const RunFact &f : id.facts)
            if (f.name == "genotypes") return f.value;
        return std::string();
    };
    EXPECT_FALSE(content(c).empty());
    EXPECT_NE(content(c), content(l));
}

TEST(ObservedData, LikelihoodsRefuseWhatReadsCallsAlone)
{
    const GenotypeStore g = small_store();
    const std::unique_ptr<ObservedData> gl = as_kind(Kind::likelihoods, g), calls = as_kind(Kind::calls, g);
    EXPECT_TRUE(calls->check_residual_correlation().ok());
    const Status eval = gl->check_residual_correlation();
    EXPECT_EQ(eval.code(), StatusCode::usage);
    EXPECT_NE(eval.message().find("--eval"), std::string::npos) << eval.message();
    FitOptions fit = options();
    const Status haploid = gl->mark_one_copy({"23"}, "in.vcf", "sex 1 in the .fam", &fit);
    EXPECT_EQ(haploid.code(), StatusCode::usage);
    EXPECT_NE(haploid.message().find("--haploid"), std::string::npos) << haploid.message();
    EXPECT_TRUE(fit.marker_one_copy.empty());
    std::string line;
    LocalCombiner peers;
    ASSERT_TRUE(gl->judge_unnamed_p_rows(std::vector<double>(g.markers.size() * 2, 0.5), 2, peers, "ref.2.P",
                                         "ref.bim", true, &line)
                    .ok());
    EXPECT_EQ(line, "warning: ref.2.P has no ref.bim beside it: its rows are taken as this input's markers in order "
                    "and orientation, unchecked\n");
    EXPECT_EQ(gl->why_nothing_observed(), "every likelihood triple is flat");
    EXPECT_EQ(gl->held_out_entries(), "likelihood triples");
    EXPECT_EQ(calls->held_out_entries(), "genotypes");
}

TEST(ObservedData, BorrowedCallsAreNeverChanged)
{
    const GenotypeStore g = small_store();
    HardCallData borrowed(&g);
    EXPECT_EQ(&borrowed.markers(), &g.markers);
    const Status st = borrowed.keep_markers({0, 1});
    EXPECT_EQ(st.code(), StatusCode::internal);
    EXPECT_EQ(g.markers.size(), 150u);
}

// Likelihoods handed over by a front-end of its own: the data's males on a
// chromosome --haploid names once led the run to read the calls those data
// do not have.
class InMemoryLoader final : public DataLoader {
  public:
    explicit InMemoryLoader(GlStore s) : s_(std::move(s)) {}
    Status load(const RunSpec &, LoadedData *data) override
    {
        data->individuals_read = s_.n_individuals();
        data->markers_read = data->markers_total = s_.n_markers();
        for (size_t i = 0; i < s_.n_individuals(); i++) data->kept_individuals.push_back(i);
        data->observed.reset(new LikelihoodData(s_));
        return Status();
    }

  private:
    GlStore s_;
};

class QuietConsole final : public RunConsole {
  public:
    void print(const std::string &text) override { printed += text; }
    void error(const std::string &line) override { printed += line; }
    std::string printed;
};

TEST(ObservedData, PreparedRunRefusesOneCopyLikelihoods)
{
    GenotypeStore g = small_store();
    for (Individual &ind : g.individuals) ind.sex = "1";
    for (Marker &m : g.markers) m.chrom = "23";
    InMemoryLoader loader(gl_from_genotypes(g));
    RunSpec spec;
    spec.input.path = "in.beagle.gz";
    spec.input.format = InputFormat::beagle;
    spec.fit = options();
    spec.haploid = "male:23";
    spec.out_prefix = "out";
    LocalCombiner peers;
    QuietConsole console;
    PreparedRun run;
    const Status st = prepare_run(spec, loader, peers, &console, &run);
    EXPECT_EQ(st.code(), StatusCode::usage) << st.message();
    EXPECT_EQ(st.message(), "--haploid applies to hard calls; genotype likelihoods are read as diploid");
}

}  // namespace
