// The embedding API, as a binding calls it: arrays of every layout and type
// give one store; every refused array names its problem, values quoted as
// the binding's users write them; supervision labels follow the .pop rule
// of the command line, to the fitted bit; projection and the analysis's
// settings are checked here rather than in each binding.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "embedding.h"
#include "engine_data.h"
#include "harness.h"
#include "pop_file.h"

using namespace tarnix;

namespace {

// The fixed seed keeps the data the same from run to run. The sizes matter too: expected messages
// below quote 20 samples and 120 variants, so changing them here breaks those strings.
GenotypeStore small_store()
{
    SimSettings s;
    s.individuals = 20;
    s.markers = 120;
    s.populations = 2;
    s.missing = 0.05;
    s.seed = 7;
    return sim_store(s, nullptr);
}

// Copies of A2 of g (-1 missing) as T, sample i and variant j at
// i * si + j * sj elements.
template <typename T>
std::vector<T> values_of(const GenotypeStore &g, size_t si, size_t sj, T missing)
{
    // The buffer has exactly I * M slots, so the strides must be (M, 1) for row-major or (1, I)
    // for column-major; other pairs could write past the end or leave slots unset. With 20 x 120,
    // sample 3 at variant 2 lands in slot 3 * 120 + 2 = 362 or 3 + 2 * 20 = 43.
    const size_t I = g.individuals.size(), M = g.markers.size();
    std::vector<T> v(I * M);
    for (size_t i = 0; i < I; i++)
        for (size_t j = 0; j < M; j++) {
            // The store is indexed marker first, the opposite order to the i, j of the loops.
            const uint8_t c = g.genotypes.get(j, i);
            v[i * si + j * sj] = c == kMissing ? missing : static_cast<T>(second_allele_copies(c));
        }
    return v;
}

// The array only points into v, so the vector must outlive it and must not be resized while the
// array is in use; a temporary would leave data dangling.
template <typename T>
GenotypeArray array_of(const std::vector<T> &v, GenotypeArray::Values kind, std::vector<size_t> shape,
                       std::vector<std::ptrdiff_t> element_strides)
{
    GenotypeArray a;
    a.data = v.data();
    a.values = kind;
    a.shape = std::move(shape);
    // Callers give strides in elements and GenotypeArray takes bytes: for float, {120, 1} becomes
    // {480, 4}.
    for (std::ptrdiff_t s : element_strides) a.strides.push_back(s * static_cast<std::ptrdiff_t>(sizeof(T)));
    return a;
}

TEST(Embedding, EveryLayoutAndTypeOfAnArrayIsOneStore)
{
    const GenotypeStore g = small_store();
    const size_t I = g.individuals.size(), M = g.markers.size();
    // Signed copies, because the strides are ptrdiff_t and a size_t variable inside braces would
    // be a narrowing conversion.
    const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(I), m = static_cast<std::ptrdiff_t>(M);
    // The columns buffer serves two cases below: as {I, M} with strides {1, I}, and as {M, I} with
    // strides {I, 1}. Only the description differs, so a reader that ignored strides or
    // orientation would fail one of them.
    const std::vector<int8_t> rows = values_of<int8_t>(g, M, 1, -1), columns = values_of<int8_t>(g, 1, I, -1);
    const std::vector<float> f32 = values_of<float>(g, M, 1, NAN);
    const std::vector<double> f64 = values_of<double>(g, 1, I, NAN);
    using V = GenotypeArray::Values;
    const struct {
        const char *what;
        GenotypeArray array;
        const char *orientation;
    } cases[] = {
        {"int8, samples x variants, row-major", array_of(rows, V::int8, {I, M}, {m, 1}), "samples"},
        {"int8, samples x variants, column-major", array_of(columns, V::int8, {I, M}, {1, i}), "samples"},
        {"int8, variants x samples", array_of(columns, V::int8, {M, I}, {i, 1}), "variants"},
        {"float32, NaN missing", array_of(f32, V::float32, {I, M}, {m, 1}), "samples"},
        {"float64, variants x samples, column-major", array_of(f64, V::float64, {M, I}, {i, 1}), "variants"},
    };
    for (const auto &c : cases) {
        GenotypeStore s;
        ASSERT_TRUE(genotypes_from_array(c.array, c.orientation, &s).ok()) << c.what;
        // Equality with the source store also covers the missing calls, so -1 and NaN must both
        // come back as kMissing.
        EXPECT_TRUE(s.genotypes == g.genotypes) << c.what;
        ASSERT_EQ(s.individuals.size(), I);
        // Arrays carry no names, so individuals and markers are numbered from 1 by position: index
        // 4 is "5" and the last marker is "120".
        EXPECT_EQ(s.individuals[4].iid, "5");
        EXPECT_EQ(s.markers[M - 1].name, std::to_string(M));
    }
}

TEST(Embedding, RefusedArraysNameTheirProblem)
{
    // Read as 2 x 2 in row-major order, the -2 is element 1 * 2 + 1 = 3, hence sample 1 at variant
    // 1 in the message; these positions count from 0.
    const std::vector<int8_t> bad_int = {0, 1, 2, -2};
    const std::vector<double> doubles = {0, 0.5, 100, 1e20, 1e-5, -1, 2, 3};
    const std::vector<float> floats = {0, 1, 0.1f, 2};
    // Named vectors rather than temporaries, since the arrays in the table keep pointers to them.
    const std::vector<double> hundred = {100}, huge = {1e20}, tiny = {1e-5}, minus_one = {-1}, quarter = {123456.25};
    using V = GenotypeArray::Values;
    const struct {
        GenotypeArray array;
        const char *orientation;
        const char *message;
    } cases[] = {
        {array_of(bad_int, V::int8, {2, 2}, {2, 1}), "samples",
         "genotypes: value -2 of sample 1 at variant 1 is not a genotype; expected 0, 1 or 2 copies of the second "
         "allele, or -1 for missing"},
        // Values as a Python user reads them: 0.5, 100.0, 1e+20, 1e-05.
        {array_of(doubles, V::float64, {1, 2}, {2, 1}), "samples", "genotypes: value 0.5 of sample 0 at variant 1"},
        {array_of(hundred, V::float64, {1, 1}, {1, 1}), "samples", "genotypes: value 100.0 "},
        {array_of(huge, V::float64, {1, 1}, {1, 1}), "samples", "genotypes: value 1e+20 "},
        {array_of(tiny, V::float64, {1, 1}, {1, 1}), "samples", "genotypes: value 1e-05 "},
        {array_of(minus_one, V::float64, {1, 1}, {1, 1}), "samples", "or NaN for missing"},
        {array_of(quarter, V::float64, {1, 1}, {1, 1}), "samples", "value 123456.25 "},
        // A float32 is widened as numpy widens it.
        {array_of(floats, V::float32, {4, 1}, {1, 1}), "samples", "value 0.10000000149011612 of sample 2"},
        {array_of(bad_int, V::int8, {4}, {1}), "samples", "genotypes: expected a 2-D array (samples x variants), got 1"},
        {array_of(bad_int, V::int8, {0, 4}, {4, 1}), "variants", "genotypes: the array has no samples or no variants"},
        {array_of(bad_int, V::int8, {2, 2}, {2, 1}), "rows", "orientation 'rows': expected 'samples'"},
    };
    // Several cases reuse bad_int, whose -2 would be refused by itself; expecting the shape or
    // orientation message there also fixes that those checks come before the values are read.
    for (const auto &c : cases) {
        GenotypeStore s;
        const Status st = genotypes_from_array(c.array, c.orientation, &s);
        EXPECT_EQ(st.code(), StatusCode::usage) << c.message;
        EXPECT_NE(st.message().find(c.message), std::string::npos) << st.message();
        EXPECT_TRUE(s.individuals.empty()) << "no half-built store after: " << c.message;
    }
    // An element type outside the accepted ones is refused by its type_name, again ahead of the
    // bad value in the data.
    GenotypeArray other = array_of(bad_int, V::other, {2, 2}, {2, 1});
    other.type_name = "int64";
    GenotypeStore s;
    EXPECT_NE(genotypes_from_array(other, "samples", &s).message().find("dtype int64 is not accepted"),
              std::string::npos);
}

// Labels handed to the API fit as the same labels in a .pop file do on the
// command line's path.
TEST(Embedding, SupervisionLabelsFollowThePopFileRule)
{
    const GenotypeStore g = small_store();
    const size_t I = g.individuals.size();
    std::vector<SupervisionLabel> labels(I);
    std::string pop;
    for (size_t i = 0; i < I; i++) {
        // Samples 0, 5, 10 and 15 are YRI, 1, 6, 11 and 16 are CEU, and the other twelve carry
        // "-", which must count as no label and not as a third population.
        const std::string name = i % 5 == 0 ? "YRI" : i % 5 == 1 ? "CEU" : "-";
        labels[i].named = true;
        labels[i].name = name;
        pop += name + "\n";
    }
    TempDir dir;
    dir.write("study.pop", pop);
    PopAssignment pa;
    ASSERT_TRUE(read_pop_file(dir.file("study.pop"), I, &pa).ok());

    EmbeddedFit request;
    request.options = default_fit_options();
    // Two named populations with K = 3 leave one component without a label.
    request.options.K = 3;
    request.options.threads = 2;
    request.options.max_iter = 30;
    request.supervise = true;
    request.supervised = labels;
    FitResult embedded, command_line;
    std::vector<std::string> names;
    ASSERT_TRUE(embedded_fit(g, request, nullptr, &embedded, &names).ok());
    // Copying the options keeps K, threads, seed and iteration limit equal on both sides; only the
    // source of the fixed components differs, so the results can be compared bit for bit.
    FitOptions o = request.options;
    o.fixed_component = pa.component;
    ASSERT_TRUE(fit(g, o, nullptr, &command_line, nullptr).ok());
    EXPECT_EQ(names, pa.names);
    // Components are numbered by first appearance, not alphabetically: sample 0 is YRI, so YRI
    // precedes CEU.
    EXPECT_EQ(names, (std::vector<std::string>{"YRI", "CEU"}));
    EXPECT_TRUE(same_bits(embedded.Q, command_line.Q));
    EXPECT_TRUE(same_bits(embedded.P, command_line.P));

    // K is still 3 here, so -1 to 2 are accepted; 3 and -2 are the nearest values outside on
    // either side.
    const struct {
        std::vector<SupervisionLabel> labels;
        const char *message;
    } refusals[] = {
        {std::vector<SupervisionLabel>(2), "supervised: 2 labels for 20 samples"},
        {std::vector<SupervisionLabel>(I, SupervisionLabel{false, "", 3}), "component 3 of sample 0 is outside -1"},
        {std::vector<SupervisionLabel>(I, SupervisionLabel{false, "", -2}), "component -2 of sample 0"},
    };
    for (const auto &r : refusals) {
        request.supervised = r.labels;
        const Status st = embedded_fit(g, request, nullptr, &embedded, &names);
        EXPECT_EQ(st.code(), StatusCode::usage);
        EXPECT_NE(st.message().find(r.message), std::string::npos) << st.message();
    }
    request.options.K = 2;
    // Sample 2 was "-" until now, so this adds a third name without removing YRI or CEU, one more
    // than the K = 2 just set.
    labels[2].name = "JPT";
    request.supervised = labels;
    EXPECT_EQ(embedded_fit(g, request, nullptr, &embedded, &names).message(),
              "supervised: 3 populations named, more than K = 2");
}

TEST(Embedding, ProjectionAndAnalysisSettingsAreChecked)
{
    const GenotypeStore g = small_store();
    const size_t M = g.markers.size();
    EmbeddedFit request;
    request.options = default_fit_options();
    request.options.threads = 2;
    request.project = true;
    // K is left at its default, which the expected messages show to be 2. NaN has its own case
    // because it compares false with both bounds, so a test for below 0 or above 1 would let it
    // through.
    const struct {
        std::vector<size_t> shape;
        double value;
        const char *message;
    } projections[] = {
        {{M - 1, 2}, 0.5, "project_p: expected a numeric array of 120 variants x 2 (K) frequencies"},
        {{M, 3}, 0.5, "120 variants x 2 (K)"},
        {{}, 0.5, "project_p: expected a numeric array"},  // no numeric array at all
        {{M, 2}, 1.5, "project_p: every value must be a frequency in [0, 1]"},
        {{M, 2}, NAN, "every value must be a frequency"},
    };
    FitResult r;
    std::vector<std::string> names;
    for (const auto &p : projections) {
        request.project_shape = p.shape;
        // The empty shape is tested first because shape[0] and shape[1] do not exist then.
        // Otherwise the data length matches the shape, as in 119 * 2 = 238, so a refusal cannot
        // come from a mismatch between the two.
        request.project_p.assign(p.shape.empty() ? 0 : p.shape[0] * p.shape[1], p.value);
        const Status st = embedded_fit(g, request, nullptr, &r, &names);
        EXPECT_EQ(st.code(), StatusCode::usage);
        EXPECT_NE(st.message().find(p.message), std::string::npos) << st.message();
    }

    const struct {
        const char *ks;
        int reps;
        const char *message;
    } settings[] = {
        {"2-x", 1, "Ks: "},
        {"2,3", 0, "reps: expected at least 1 run per K"},
    };
    for (const auto &s : settings) {
        EmbeddedAnalysis a;
        a.options = default_fit_options();
        a.k_text = s.ks;
        a.reps = s.reps;
        AnalysisRequest req;
        const Status st = prepare_embedded_analysis(a, &req);
        EXPECT_EQ(st.code(), StatusCode::usage);
        // rfind from position 0 matches only at the start, so the message must open with the name
        // of the setting.
        EXPECT_EQ(st.message().rfind(s.message, 0), 0u) << st.message();
    }

    std::string warning = "stale";
    GenotypeStore missing = g;
    // Replaces the genotypes of the copy only; g keeps its calls for the two checks that follow.
    missing.genotypes = PackedGenotypes(g.individuals.size(), M);
    for (size_t j = 0; j < M; j++)
        for (size_t i = 0; i < g.individuals.size(); i++) missing.genotypes.set(j, i, kMissing);
    EXPECT_EQ(check_embedded_data(missing, 2, &warning).code(), StatusCode::invalid_input);
    // K equal to the number of individuals is accepted with a warning, not refused.
    ASSERT_TRUE(check_embedded_data(g, 20, &warning).ok());
    EXPECT_EQ(warning.rfind("K = 20 is not below the 20 individuals", 0), 0u) << warning;
    // The warning still holds the K = 20 text at this point, so the empty string shows that a call
    // with nothing to report clears it.
    ASSERT_TRUE(check_embedded_data(g, 3, &warning).ok());
    EXPECT_EQ(warning, "");
}

}  // namespace
