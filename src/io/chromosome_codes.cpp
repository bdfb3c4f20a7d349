/*
 * Maps the spellings of a chromosome to one form, matching on a lower-case copy so that an unnamed
 * code keeps its case.
 */
#include "chromosome_codes.h"

#include <algorithm>
#include <cctype>

namespace tarnix {

std::string canonical_chromosome(const std::string &code)
{
    std::string c = code;
    std::string lower = c;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char x) { return std::tolower(x); });
    if (lower.rfind("chr", 0) == 0) {
        // Both copies lose the prefix: chrX gives 23, Chr7 gives 7.
        c = c.substr(3);
        lower = lower.substr(3);
    }
    if (lower == "x") return "23";
    if (lower == "y") return "24";
    if (lower == "xy") return "25";
    if (lower == "mt" || lower == "m") return "26";
    return c;
}

}  // namespace tarnix
