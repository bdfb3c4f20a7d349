// One K per command, as ADMIXTURE's manual loops over K: the summary and
// report of a prefix are rebuilt from every K recorded under it with the
// same input and settings, and never take in a K of other data, other
// settings or whose files a later run replaced.
#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

const std::string kData = std::string(TARNIX_SOURCE_DIR) + "/data/hapmap3/hapmap3";

void copy_file(const std::string &from, const TempDir &dir, const std::string &name)
{
    std::ifstream in(from, std::ios::binary);
    ASSERT_TRUE(in) << from;
    std::ostringstream text;
    text << in.rdbuf();
    dir.write(name, text.str());
}

// The shell command line as a user types it, with the built tarnix first on
// the PATH.
RunResult shell(const TempDir &dir, const std::string &command)
{
    const std::string bin = TARNIX_BIN;
    const std::string folder = bin.substr(0, bin.find_last_of('/'));
    return run_in(dir.path(), "/bin/sh", {"-c", "PATH='" + folder + "':\"$PATH\"; " + command});
}

// The summary's K column and, when present, its cv_error column.
struct SummaryRows {
    std::vector<int> k;
    std::vector<std::string> cv;
};

SummaryRows summary_of(const TempDir &dir)
{
    SummaryRows rows;
    std::istringstream in(dir.read("hapmap3.summary.tsv"));
    std::string line;
    std::getline(in, line);
    const bool has_cv = line.find("cv_error") != std::string::npos;
    while (std::getline(in, line)) {
        rows.k.push_back(std::stoi(line.substr(0, line.find('\t'))));
        if (has_cv) rows.cv.push_back(line.substr(line.find_last_of('\t') + 1));
    }
    return rows;
}

}  // namespace

TEST(AnalysisResults, AdmixtureLoopOverKEndsWithTheReportOfEveryK)
{
    TempDir dir;
    for (const char *ext : {".bed", ".bim", ".fam"}) copy_file(kData + ext, dir, std::string("hapmap3") + ext);

    // The manual's loop, unchanged.
    RunResult r = shell(dir, "for K in 1 2 3 4 5; do tarnix --cv hapmap3.bed $K | tee log${K}.out; done");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    // Each K's error as its own command printed it.
    std::vector<std::string> printed;
    for (int K = 1; K <= 5; K++) {
        const std::string out = dir.read("log" + std::to_string(K) + ".out");
        const std::string head = "CV error (K=" + std::to_string(K) + "): ";
        const size_t at = out.find(head);
        ASSERT_NE(at, std::string::npos) << out;
        printed.push_back(out.substr(at + head.size(), 7));
    }
    SummaryRows s = summary_of(dir);
    EXPECT_EQ(s.k, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(s.cv, printed);
    // HapMap3's CV error is lowest at K = 3 (ADMIXTURE's 0.47819).
    ASSERT_EQ(std::min_element(printed.begin(), printed.end()) - printed.begin(), 2) << s.cv[2];
    std::string page = dir.read("hapmap3.report.html");
    EXPECT_NE(page.find("Lowest cross-validation error at K=3 (" + printed[2] + ", 5-fold)."), std::string::npos);
    EXPECT_NE(page.find("K = 1, 2, 3, 4 from earlier runs under this prefix"), std::string::npos);
    EXPECT_NE(r.out.find("summary: also K = 1, 2, 3, 4 from earlier runs"), std::string::npos) << r.out;

    // Other settings at K = 3 (a bootstrap, no CV): its summary is its own,
    // and no page of the loop's K is left beside it.
    r = shell(dir, "tarnix -B4 hapmap3.bed 3");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    s = summary_of(dir);
    EXPECT_EQ(s.k, (std::vector<int>{3}));
    EXPECT_TRUE(s.cv.empty());
    EXPECT_FALSE(dir.exists("hapmap3.report.html"));
    EXPECT_NE(r.out.find("hapmap3.1.result: another input or settings (--cv: 5 there, none here); K=1 is not in the "
                         "summary"),
              std::string::npos)
        << r.out;

    // Other data under the prefix (the same genotypes, other IDs) at K = 1:
    // one K with CV, so nothing is called lowest.
    copy_file(kData + ".bed", dir, "renamed.bed");
    copy_file(kData + ".bim", dir, "renamed.bim");
    r = shell(dir, "sed '1s/NA19916/RENAMED/' hapmap3.fam > renamed.fam && "
                   "tarnix --bfile renamed --K 1 --cv --out hapmap3");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(summary_of(dir).k, (std::vector<int>{1}));
    EXPECT_NE(r.out.find("hapmap3.2.result: another input or settings (individual IDs: different content)"),
              std::string::npos)
        << r.out;
    page = dir.read("hapmap3.report.html");
    EXPECT_EQ(page.find("Lowest"), std::string::npos);
    EXPECT_NE(page.find("Cross-validation error at K=1 (" + printed[0] + ", 5-fold); no other K was compared."),
              std::string::npos);

    // Back to the loop's data and settings at K = 4: K = 2 and 5 are the
    // loop's, K = 1 and 3 are not, so the lowest of the K compared is 2.
    r = shell(dir, "tarnix --cv hapmap3.bed 4");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    s = summary_of(dir);
    EXPECT_EQ(s.k, (std::vector<int>{2, 4, 5}));
    EXPECT_EQ(s.cv, (std::vector<std::string>{printed[1], printed[3], printed[4]}));
    ASSERT_LT(printed[1], std::min(printed[3], printed[4]));
    EXPECT_NE(dir.read("hapmap3.report.html").find("Lowest cross-validation error at K=2 (" + printed[1] + ", 5-fold)."),
              std::string::npos);

    // A single fit replaces K = 5's files: its record no longer describes
    // them.
    r = shell(dir, "tarnix hapmap3.bed 5 && tarnix --cv hapmap3.bed 4");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(summary_of(dir).k, (std::vector<int>{2, 4}));
    EXPECT_NE(r.out.find("hapmap3.5.log changed since; K=5 is not in the summary"), std::string::npos) << r.out;
}
