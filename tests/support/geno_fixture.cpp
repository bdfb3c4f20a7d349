/*
 * Simulates one small data set, edits it to have the traits the tests lean on, writes it as
 * PED/MAP and has the external tools convert it. The conversions form a chain: the VCF exports
 * read fxb, and the BCF and fxv steps read fx.vcf, so their order matters. The first failing step
 * ends the chain and its message is returned. Both random seeds are constants, so the edits hit
 * the same calls in each run.
 */
#include "geno_fixture.h"

#include <string>
#include <vector>

#include "external_tools.h"
#include "simulate.h"

namespace {

// Allele tokens per marker: letters mostly, PLINK's 1/2 and a multi-letter
// allele too, so the readers meet every spelling.
const char *const kPairs[][2] = {{"A", "C"}, {"G", "T"}, {"1", "2"}, {"C", "T"}, {"AT", "A"}, {"A", "G"}, {"T", "G"}};

std::string check(const RunResult &r, const std::string &step)
{
    if (r.status == 0) return "";
    // Keeps only the last 2000 characters of stdout: for 2500 characters, substr() starts at 500.
    return step + " failed (status " + std::to_string(r.status) + "): " + r.err + r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
}

}  // namespace

std::string make_geno_fixture(const TempDir &dir)
{
    SimSettings s;
    s.individuals = kFixtureIndividuals;
    s.markers = kFixtureMarkers;
    s.populations = 2;
    s.missing = 0.05;
    s.seed = 11;
    SimData data = simulate(s);
    const int I = kFixtureIndividuals, M = kFixtureMarkers;
    // rows[i][2m], rows[i][2m+1]: '0' missing, '1', '2'.
    auto &rows = data.rows;
    uint32_t lcg = 12345;
    auto rnd = [&lcg]() {
        // Unsigned arithmetic wraps modulo 2^32 by definition. The result uses the upper 16 bits
        // because the low bits of such a generator repeat after short periods.
        lcg = lcg * 1103515245u + 12345u;
        return (lcg >> 16) % 100;
    };
    for (int i : {3, 17})
        for (int m = 0; m < M; m++)
            if (rnd() < 30) rows[i][2 * m] = rows[i][2 * m + 1] = '0';
    for (int m : {20, 21})
        for (int i = 0; i < I; i++)
            if (rnd() < 30) rows[i][2 * m] = rows[i][2 * m + 1] = '0';
    // Runs after the blanking above, whose gaps marker 7 keeps. Markers 11 and 12 are overwritten
    // without a test, so they have no missing calls and exactly 30 copies of each allele; for
    // marker 12 that needs an even number of individuals.
    for (int i = 0; i < I; i++) {
        // Marker 7: one allele only. Marker 11: everyone heterozygous, "2"
        // first. Marker 12: "2 2" and "1 1" in turn, "2 2" first.
        if (rows[i][14] != '0') rows[i][14] = rows[i][15] = '1';
        rows[i][22] = '2';
        rows[i][23] = '1';
        rows[i][24] = rows[i][25] = (i % 2 == 0) ? '2' : '1';
    }

    std::string map, ped;
    for (int m = 0; m < M; m++)
        map += std::to_string(m < 25 ? 1 : 2) + " snp" + std::to_string(m + 1) + " 0 " + std::to_string(1000 * (m + 1)) + "\n";
    for (int i = 0; i < I; i++) {
        const std::string id = "s" + std::to_string(i + 1);
        ped += id + " " + id + " 0 0 0 -9";
        for (int m = 0; m < M; m++) {
            // The 7 is the number of rows in kPairs and must change with it.
            const auto &pair = kPairs[m % 7];
            for (int c = 0; c < 2; c++) {
                const char a = rows[i][2 * m + c];
                ped += ' ';
                ped += a == '0' ? "0" : a == '1' ? pair[0] : pair[1];
            }
        }
        ped += '\n';
    }
    dir.write("fx.map", map);
    dir.write("fx.ped", ped);

    std::string err;
    // Without --keep-allele-order, plink1.9 would make the minor allele A1 and could swap a
    // marker's alleles.
    err = check(run_tool(dir, "plink1.9", {"--file", "fx", "--make-bed", "--keep-allele-order", "--out", "fxb"}), "plink1.9 --make-bed");
    if (!err.empty()) return err;
    err = check(run_tool(dir, "plink2", {"--bfile", "fxb", "--export", "vcf", "id-paste=iid", "--out", "fx"}), "plink2 --export vcf");
    if (!err.empty()) return err;
    err = check(run_tool(dir, "plink2", {"--bfile", "fxb", "--export", "vcf", "bgz", "id-paste=iid", "--out", "fxz"}), "plink2 --export vcf bgz");
    if (!err.empty()) return err;
    err = check(run_tool(dir, "bcftools", {"view", "-Ob", "-o", "fx.bcf", "fx.vcf"}), "bcftools view -Ob");
    if (!err.empty()) return err;
    err = check(run_tool(dir, "plink1.9", {"--vcf", "fx.vcf", "--keep-allele-order", "--double-id", "--make-bed", "--out", "fxv"}),
                "plink1.9 --vcf");
    return err;
}
