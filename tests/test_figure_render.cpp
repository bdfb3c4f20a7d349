// The bar plot's text as Chromium lays it out: every glyph of every label,
// legend row, key line and title measured in the rendered SVG, for many
// groups with long names and for the figure options that squeeze it
// (a given size, a larger font). No glyph may leave the figure or touch a
// glyph of another text, and every group's name must be there whole.
#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include <gsl/gsl_randist.h>
#include <gsl/gsl_rng.h>
#include <gtest/gtest.h>

#include "atomic_file.h"
#include "barplot_svg.h"
#include "browser.h"
#include "html_report.h"
#include "simulate.h"

using namespace tarnix;

namespace {

// `groups` groups, group g of sizes[g % sizes.size()] individuals, named
// with `name_length` characters (letters, digits and spaces, unique in
// their first characters so none is a prefix of another); K = 2 and 3 with
// each group mostly of one component.
BarplotInput many_groups(size_t groups, const std::vector<size_t> &sizes, size_t name_length)
{
    BarplotInput in;
    in.k_values = {2, 3};
    std::vector<std::string> names;
    for (size_t g = 0; g < groups; g++) {
        std::string n = "Group " + std::to_string(g + 1) + " of the Wide Northern Valley";
        while (n.size() < name_length) n += " Mwq";
        n = n.substr(0, name_length);
        if (n.back() == ' ') n.back() = 'W';
        names.push_back(n);
    }
    SimSettings s;
    s.seed = 11;
    gsl_rng *r = sim_rng(s);
    std::vector<std::vector<double>> w;
    // Individuals interleaved across groups, as a .fam in sample order.
    for (size_t round = 0;; round++) {
        bool any = false;
        for (size_t g = 0; g < groups; g++) {
            if (round >= sizes[g % sizes.size()]) continue;
            any = true;
            in.populations.push_back(names[g]);
            double alpha[3] = {1, 1, 1}, x[3];
            alpha[g % 3] = 6;
            gsl_ran_dirichlet(r, 3, alpha, x);
            w.push_back({x[0], x[1], x[2]});
        }
        if (!any) break;
    }
    gsl_rng_free(r);
    const size_t n = in.populations.size();
    AncestryMatrix q2(n, 2), q3(n, 3);
    for (size_t i = 0; i < n; i++) {
        for (size_t k = 0; k < 3; k++) q3.at(i, k) = w[i][k];
        q2.at(i, 0) = w[i][0];
        q2.at(i, 1) = w[i][1] + w[i][2];
    }
    in.q = {q2, q3};
    in.sort_panel = 1;
    return in;
}

// What the page's script measured: per text element its content and font
// size, per glyph the four corners of its cell in the SVG's units.
struct Glyph {
    size_t text = 0;
    double x[4], y[4];
};
struct Measured {
    double width = 0, height = 0;
    std::vector<std::string> texts;
    std::vector<double> font_sizes;
    std::vector<Glyph> glyphs;
};

// The script of the measuring page: each <text>'s glyph extents, mapped
// through its transform to the SVG's user space, written into <pre>.
const char *kMeasureScript = R"JS(
const svg = document.querySelector('svg');
const vb = svg.viewBox.baseVal;
let out = 'size ' + vb.width + ' ' + vb.height + '\n';
const texts = svg.querySelectorAll('text');
texts.forEach((t, i) => {
  out += 'text ' + i + ' ' + parseFloat(getComputedStyle(t).fontSize) + ' ' + t.textContent.replace(/\n/g, ' ') + '\n';
  const m = t.getCTM();
  for (let c = 0; c < t.getNumberOfChars(); c++) {
    const r = t.getExtentOfChar(c);
    if (r.width === 0) continue;
    let line = 'glyph ' + i;
    for (const [x, y] of [[r.x, r.y], [r.x + r.width, r.y], [r.x + r.width, r.y + r.height], [r.x, r.y + r.height]])
      line += ' ' + (m.a * x + m.c * y + m.e) + ' ' + (m.b * x + m.d * y + m.f);
    out += line + '\n';
  }
});
document.getElementById('out').textContent = out;
)JS";

Measured measure(const TempDir &dir, const std::string &svg)
{
    Measured m;
    dir.write("measure.html", "<!DOCTYPE html><html><body style=\"margin:0\">" + svg + "<pre id=\"out\"></pre><script>" +
                                  kMeasureScript + "</script></body></html>");
    const RunResult dom = chromium_dump_dom(dir, dir.file("measure.html"));
    EXPECT_EQ(dom.status, 0) << dom.err;
    const size_t at = dom.out.find("<pre id=\"out\">");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no measurements in " << dom.out.substr(0, 400);
        return m;
    }
    std::istringstream in(dom.out.substr(at + 14, dom.out.find("</pre>", at) - at - 14));
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string kind;
        f >> kind;
        if (kind == "size") {
            f >> m.width >> m.height;
        } else if (kind == "text") {
            size_t i;
            double size;
            f >> i >> size;
            std::string rest;
            std::getline(f, rest);
            m.texts.push_back(rest.empty() ? rest : rest.substr(1));
            m.font_sizes.push_back(size);
        } else if (kind == "glyph") {
            Glyph g;
            f >> g.text;
            for (int c = 0; c < 4; c++) f >> g.x[c] >> g.y[c];
            m.glyphs.push_back(g);
        }
    }
    return m;
}

// Whether two glyph cells overlap by more than `slack` units: no edge of
// either separates them.
bool cells_overlap(const Glyph &a, const Glyph &b, double slack)
{
    for (const Glyph *q : {&a, &b})
        for (int e = 0; e < 4; e++) {
            double nx = -(q->y[(e + 1) % 4] - q->y[e]), ny = q->x[(e + 1) % 4] - q->x[e];
            const double len = std::hypot(nx, ny);
            if (len == 0) continue;
            nx /= len, ny /= len;
            double amin = 1e300, amax = -1e300, bmin = 1e300, bmax = -1e300;
            for (int i = 0; i < 4; i++) {
                const double pa = a.x[i] * nx + a.y[i] * ny, pb = b.x[i] * nx + b.y[i] * ny;
                amin = std::min(amin, pa), amax = std::max(amax, pa);
                bmin = std::min(bmin, pb), bmax = std::max(bmax, pb);
            }
            if (amax <= bmin + slack || bmax <= amin + slack) return false;
        }
    return true;
}

class FigureText : public testing::Test {
  protected:
    void SetUp() override
    {
        if (find_chromium().empty()) FAIL() << "chromium is not installed (scripts/setup.sh installs it)";
    }
};

}  // namespace

TEST_F(FigureText, LongGroupNamesAreWholeInsideTheFigureAndApart)
{
    struct Case {
        const char *what;
        size_t groups, name_length;
        std::vector<size_t> sizes;
        double width_inches, height_inches, font_size;
    } cases[] = {
        // 27 groups of 3 to 14 individuals, 40-character names: far more
        // text than room under the bars.
        {"27 groups, 40 characters", 27, 40, {3, 9, 5, 14, 4, 7, 11, 6}, 0, 0, 12},
        {"27 groups in 9 x 5 inches", 27, 40, {3, 9, 5, 14, 4, 7, 11, 6}, 9, 5, 12},
        {"27 groups at 16 pt", 27, 40, {3, 9, 5, 14, 4, 7, 11, 6}, 0, 0, 16},
        {"27 groups in 5 x 6 inches at 9 pt", 27, 40, {3, 9, 5, 14, 4, 7, 11, 6}, 5, 6, 9},
        // Six wide groups whose 24-character names fit turned but not level.
        {"6 groups, 24 characters", 6, 24, {40}, 0, 0, 12},
        {"6 groups, 24 characters in 6 x 3 inches", 6, 24, {40}, 6, 3, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BarplotInput in = many_groups(c.groups, c.sizes, c.name_length);
        in.figure.width_inches = c.width_inches;
        in.figure.height_inches = c.height_inches;
        in.figure.font_size = c.font_size;
        const BarplotLayout L = layout_barplot(in);
        const std::string svg = render_barplot_svg(in, L);
        TempDir dir;
        const Measured m = measure(dir, svg);
        ASSERT_FALSE(m.glyphs.empty());
        if (c.width_inches > 0) {
            EXPECT_NEAR(m.width, 96 * c.width_inches, 0.01);
            EXPECT_NEAR(m.height, 96 * c.height_inches, 0.01);
        }
        // Readable: no text below 7 units (the legend's is the smallest).
        for (size_t t = 0; t < m.texts.size(); t++) EXPECT_GE(m.font_sizes[t], 7.0) << m.texts[t];
        // Inside the figure.
        for (const Glyph &g : m.glyphs)
            for (int k = 0; k < 4; k++) {
                EXPECT_GE(g.x[k], -0.01) << m.texts[g.text];
                EXPECT_LE(g.x[k], m.width + 0.01) << m.texts[g.text];
                EXPECT_GE(g.y[k], -0.01) << m.texts[g.text];
                EXPECT_LE(g.y[k], m.height + 0.01) << m.texts[g.text];
            }
        // Apart: a glyph never touches one of another text (one unit of
        // slack for the anti-aliased edge of a cell).
        size_t overlaps = 0;
        for (size_t a = 0; a < m.glyphs.size(); a++)
            for (size_t b = a + 1; b < m.glyphs.size(); b++)
                if (m.glyphs[a].text != m.glyphs[b].text && cells_overlap(m.glyphs[a], m.glyphs[b], 1.0) && overlaps++ < 5)
                    ADD_FAILURE() << "'" << m.texts[m.glyphs[a].text] << "' touches '" << m.texts[m.glyphs[b].text] << "'";
        EXPECT_EQ(overlaps, 0u);
        // Every name whole in one text, at the end of it (a label, or a
        // key line "N. name"), never cut short.
        std::vector<std::string> names = in.populations;
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        for (const std::string &name : names) {
            bool whole = false;
            for (const std::string &t : m.texts)
                whole = whole || (t.size() >= name.size() && t.compare(t.size() - name.size(), name.size(), name) == 0 &&
                                  (t.size() == name.size() || t[t.size() - name.size() - 1] == ' '));
            EXPECT_TRUE(whole) << name;
        }
    }
}
