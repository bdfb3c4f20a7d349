/*
 * Copies a proportion matrix with its columns in a new order, and prints one as text.
 */
#include "ancestry_matrix.h"

#include <cstdio>

namespace tarnix {

AncestryMatrix reorder_columns(const AncestryMatrix &q, const std::vector<size_t> &order)
{
    AncestryMatrix out(q.individuals, q.components);
    for (size_t i = 0; i < q.individuals; i++)
        for (size_t c = 0; c < q.components; c++) out.at(i, c) = q.at(i, order[c]);
    return out;
}

std::string format_q_text(const AncestryMatrix &q)
{
    std::string text;
    // A share prints as eight characters, such as 0.123456, plus one for the space or newline
    // after it, so the string seldom has to regrow.
    text.reserve(q.individuals * q.components * 9);
    char buf[32];
    for (size_t i = 0; i < q.individuals; i++) {
        for (size_t k = 0; k < q.components; k++) {
            std::snprintf(buf, sizeof buf, k == 0 ? "%.6f" : " %.6f", q.at(i, k));
            text += buf;
        }
        text += '\n';
    }
    return text;
}

}  // namespace tarnix
