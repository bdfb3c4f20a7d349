/*
 * Checks and parses the analysis settings that arrive as numbers or text: the fold count, the list
 * of K and the K:k sort choice. Bad input comes back as a usage error naming the offending value,
 * and the parsers set their outputs only after every check has passed. parse_sort_by needs the K
 * already chosen, so it follows parse_k_values.
 */
#include "analysis_options.h"

#include <algorithm>
#include <cctype>

namespace tarnix {

Status check_cv_folds(int folds, size_t individuals)
{
    // Zero means no cross-validation and passes whatever the number of individuals.
    if (folds == 0) return Status();
    if (folds < kMinCvFolds || folds > kMaxCvFolds)
        return Status::error(StatusCode::usage, "cross-validation takes " + std::to_string(kMinCvFolds) + " to " +
                                                    std::to_string(kMaxCvFolds) + " folds, not " + std::to_string(folds));
    // Five folds on four individuals would leave a fold empty, so they are refused.
    if (static_cast<size_t>(folds) > individuals)
        return Status::error(StatusCode::usage, "cross-validation of " + std::to_string(folds) +
                                                    " folds on " + std::to_string(individuals) +
                                                    " individuals: at most one fold per individual");
    return Status();
}

AnalysisDefaults analysis_defaults() { return AnalysisDefaults(); }

namespace {
bool parse_int(const std::string &s, int *v)
{
    // Six digits at most keep std::stoi within int, so it cannot throw. Signs and spaces fail the
    // digit test.
    if (s.empty() || s.size() > 6) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    *v = std::stoi(s);
    return true;
}
}  // namespace

// "5,2-4,3" expands to 5, 2, 3, 4, 3 and ends as 2, 3, 4, 5. An empty item, as after a trailing
// comma, is an error.
Status parse_k_values(const std::string &text, int max_k, std::vector<int> *ks)
{
    std::vector<int> out;
    const std::string range_msg = " (K runs from 1 to " + std::to_string(max_k) + ")";
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Splits at the first dash, so "2-4-6" fails on "4-6" and "-3" on its empty left side.
        const size_t dash = item.find('-');
        int lo = 0, hi = 0;
        const bool ok = dash == std::string::npos
                            ? parse_int(item, &lo) && (hi = lo, true)
                            : parse_int(item.substr(0, dash), &lo) && parse_int(item.substr(dash + 1), &hi);
        if (!ok)
            return Status::error(StatusCode::usage, "'" + text + "' is not a K, a range A-B or a comma-separated list of them");
        if (lo > hi) return Status::error(StatusCode::usage, "range " + item + " runs backwards");
        // Must precede the loop below, which would otherwise expand a range far beyond max_k.
        if (lo < 1 || hi > max_k) return Status::error(StatusCode::usage, item + " is out of range" + range_msg);
        for (int k = lo; k <= hi; k++) out.push_back(k);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // std::unique drops adjacent duplicates only, hence the sort first.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    *ks = std::move(out);
    return Status();
}

Status parse_sort_by(const std::string &text, const std::vector<int> &k_values, int *sort_k, int *component)
{
    const size_t colon = text.find(':');
    int K = 0, k = 0;
    size_t used_k = 0, used_c = 0;
    if (colon != std::string::npos && colon > 0 && colon + 1 < text.size()) {
        try {
            K = std::stoi(text.substr(0, colon), &used_k);
            k = std::stoi(text.substr(colon + 1), &used_c);
        } catch (...) {
            // The colon's position is above 0 here, so a zero count fails the test below.
            used_k = used_c = 0;
        }
    }
    // Both numbers must use up their whole side: "3:2" passes with one character each, while
    // "3x:2" stops after one of two. Without a colon, used_k stays 0 and differs from npos.
    if (used_k != colon || used_c != text.size() - colon - 1)
        return Status::error(StatusCode::usage, "'" + text + "' is not K:k (e.g. 3:2, component 2 at K=3)");
    if (std::find(k_values.begin(), k_values.end(), K) == k_values.end())
        return Status::error(StatusCode::usage, "K=" + std::to_string(K) + " is not one of the K fitted");
    if (k < 1 || k > K)
        return Status::error(StatusCode::usage, "component " + std::to_string(k) + " is not from 1 to " + std::to_string(K));
    *sort_k = K;
    *component = k;
    return Status();
}

}  // namespace tarnix
