/*
 * Composes parameter and PED file text in memory for the input tests. sim_rows() draws rows as
 * strings of two allele characters per marker, the form ped_text() takes.
 */
#include "input_text.h"

#include <stdexcept>

#include "simulate.h"

// Compared by content in param_text(), so no real value may equal it.
const char *const DROP_KEY = "\x01";

std::string param_text(const ParKeys &changes)
{
    ParKeys keys = {{"MaxIter", "1000"},     {"K", "3"},       {"M", "50"},
                    {"I", "20"},             {"Nout", "10"},   {"step", "0"},
                    {"GenotypeFile", "geno.ped"}, {"IndividualFile", "NONE"}, {"printP", "0"}};
    // A change replaces its key's value in place, keeping the order; an unknown key is appended.
    // Appended keys are searched too, so the last of two changes to one key wins.
    for (const auto &c : changes) {
        bool found = false;
        for (auto &k : keys)
            if (k.first == c.first) k.second = c.second, found = true;
        if (!found) keys.push_back(c);
    }
    std::string text;
    for (const auto &k : keys)
        if (k.second != DROP_KEY) text += k.first + " = " + k.second + "\n";
    return text;
}

std::string ped_text(const std::vector<std::string> &rows, const PedLayout &layout)
{
    std::string t;
    for (size_t i = 0; i < rows.size(); i++) {
        t += "FAM" + std::to_string(i) + " IND" + std::to_string(i) + " 0 0 1 -9";
        // Writing a + 1 < size() avoids unsigned wrap-around on an empty row and ignores an
        // unpaired last character: "112" gives one genotype.
        for (size_t a = 0; a + 1 < rows[i].size(); a += 2) {
            t += ' ';
            t += rows[i][a];
            t += layout.allele_sep;
            t += rows[i][a + 1];
        }
        t += layout.eol;
    }
    return t;
}

std::vector<std::string> sim_rows(int64_t I, int64_t M, int32_t K, uint64_t seed, double fst, int64_t unadmixed,
                                  double missing, double half_missing)
{
    SimSettings s;
    s.individuals = I;
    s.markers = M;
    s.populations = K;
    s.seed = seed;
    s.fst = fst;
    s.unadmixed = unadmixed;
    s.missing = missing;
    s.half_missing = half_missing;
    const std::string bad = check_settings(s);
    if (!bad.empty()) throw std::invalid_argument("sim_rows: " + bad);
    std::vector<std::string> rows;
    for (const std::vector<char> &r : simulate(s).rows) rows.emplace_back(r.begin(), r.end());
    return rows;
}
