/*
 * Lays out and draws stacked bar plots of ancestry shares, one panel per K, as SVG text.
 * layout_barplot orders the individuals and fixes the coordinates; render_barplot_svg then writes
 * the picture from that layout and the same input. Both call barplot_legend, so the widths
 * measured in the layout fit the rows that are drawn. Within the layout the order matters: widths
 * come first, then group labels, key and title, whose heights depend on the width, and last the
 * panel height and the shift of the labels to their final place.
 */
#include "barplot_svg.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <numeric>

#include "format_number.h"
#include "markup.h"
#include "palette.h"
#include "plot_text.h"

namespace tarnix {

namespace {
// Sizes in CSS pixels at the default font; chosen so that HapMap3-sized
// data (hundreds of individuals, K up to 8 or so) is readable on a laptop
// screen. Those of text and its margins grow with --font-size.
constexpr double kLeft = 56, kRight = 16, kTop = 28, kPanelHeight = 110, kPanelGap = 14;
constexpr double kLabelBand = 70;  // under the last panel, for population names, at least
constexpr double kLegendGap = 14, kLegendWidth = 250;  // right of the plot
constexpr double kLegendFont = 11;
constexpr double kLabelAngle = 60;  // degrees, for names wider than their group
constexpr double kPixelsPerInch = 96;
// Floor for the shrinking of wide captions in render_barplot_svg.
constexpr double kMinCaptionFont = 7;

// So 100 individuals get 480 pixels (4.8 a bar), 300 get 900 (3 a bar) and 1000 get 1200 (1.2 a
// bar).
double plot_width_for(size_t individuals)
{
    // Three pixels a bar up to a comfortable page width; narrower bars past it.
    return std::clamp(3.0 * static_cast<double>(individuals), 480.0, 1200.0);
}

// "1-3, 5": group numbers, runs of three or more as ranges.
std::string number_ranges(const std::vector<size_t> &numbers)
{
    // The numbers must be ascending and distinct. {1, 2, 3, 5} becomes a range and a single
    // number, while {1, 2} stays "1, 2", since a range would save nothing.
    std::string s;
    for (size_t a = 0; a < numbers.size();) {
        size_t b = a;
        while (b + 1 < numbers.size() && numbers[b + 1] == numbers[b] + 1) b++;
        s += (s.empty() ? "" : ", ") + std::to_string(numbers[a]);
        if (b >= a + 2) s += "\xE2\x80\x93" + std::to_string(numbers[b]);
        else if (b == a + 1) s += ", " + std::to_string(numbers[b]);
        a = b + 1;
    }
    return s;
}

std::string join(const std::vector<std::string> &parts, const char *sep)
{
    std::string s;
    for (size_t x = 0; x < parts.size(); x++) s += (x ? sep : "") + parts[x];
    return s;
}

// Where a legend row says its component is highest: the names, or with
// numbered groups their numbers, or (past the row's width) how many.
std::string legend_where(const LegendEntry &e, const BarplotLayout &L, double room, double font)
{
    // Names are returned whatever the room: the layout has either made the legend wide enough for
    // them or switched to numbers.
    if (!L.numbered) return join(e.populations, ", ");
    std::vector<size_t> numbers;
    // A group's number is its position in L.groups plus one, the same numbering as the labels and
    // the key in layout_barplot.
    for (const std::string &p : e.populations)
        for (size_t g = 0; g < L.groups.size(); g++)
            if (L.groups[g].name == p) numbers.push_back(g + 1);
    // The number list must be sorted for number_ranges to find the runs.
    std::sort(numbers.begin(), numbers.end());
    if (numbers.empty()) return "";
    const std::string list = (numbers.size() == 1 ? "group " : "groups ") + number_ranges(numbers);
    if (text_width(list, font) <= room) return list;
    return std::to_string(numbers.size()) + " groups";
}

std::string legend_text(const LegendEntry &e, const std::string &where)
{
    // Components count from 0 in the code and from 1 in the text. The two spaces before `where`
    // are also measured by render_barplot_svg when it works out the room left.
    return std::to_string(e.component + 1) + ": " + format_number("%.1f", 100 * e.mean_share) + "%" +
           (where.empty() ? "" : "  " + where);
}

// The font shrinks with the swatch, so that the rows of a large K do not run into each other. At
// scale 1 and K = 10 the swatch is 8 pixels, so the font is 9 and not 11.
double legend_font_of(const BarplotLayout &L, size_t K) { return std::min(kLegendFont * L.scale, L.legend_swatch(K) + 1); }

}  // namespace

// Gives the groups in the order drawn, left to right. Layout and legend both take it from here, so
// they agree. With populations B, A, C, A and group_order {C}, the result is C, B, A.
std::vector<std::string> drawn_group_names(const BarplotInput &input)
{
    std::vector<std::string> names;
    std::map<std::string, size_t> seen;
    // emplace reports true only for a name not seen before, so names keeps the order of first
    // appearance.
    for (const std::string &p : input.populations)
        if (seen.emplace(p, names.size()).second) names.push_back(p);
    const std::vector<std::string> &order = input.figure.group_order;
    // Names missing from group_order share the last rank, and the stable sort then leaves them in
    // order of appearance. Entries of group_order that no individual has are never looked up and
    // have no effect.
    auto rank = [&](const std::string &n) {
        const auto it = std::find(order.begin(), order.end(), n);
        return it == order.end() ? order.size() : static_cast<size_t>(it - order.begin());
    };
    std::stable_sort(names.begin(), names.end(), [&](const std::string &a, const std::string &b) { return rank(a) < rank(b); });
    return names;
}

// Needs at least one panel, a valid sort_panel, and as many rows in that panel's matrix as there
// are populations. One order, taken from sort_panel, serves all panels, so an individual stands at
// the same x in each of them.
BarplotLayout layout_barplot(const BarplotInput &input)
{
    BarplotLayout L;
    const size_t n = input.populations.size();
    const AncestryMatrix &q = input.q[input.sort_panel];
    const FigureOptions &fig = input.figure;

    const std::vector<std::string> group_names = drawn_group_names(input);
    std::map<std::string, size_t> group_of_name;
    for (size_t g = 0; g < group_names.size(); g++) group_of_name[group_names[g]] = g;
    std::vector<size_t> group(n);
    for (size_t i = 0; i < n; i++) group[i] = group_of_name[input.populations[i]];
    const size_t K = q.components;
    // Rank of each component within each group: by the group's mean share.
    std::vector<std::vector<size_t>> rank(group_names.size(), std::vector<size_t>(K, 0));
    for (size_t g = 0; g < group_names.size(); g++) {
        // Holds sums, not means: only the order of components within one group matters, and
        // dividing by the group's size would not change it.
        std::vector<double> mean(K, 0.0);
        for (size_t i = 0; i < n; i++)
            if (group[i] == g)
                for (size_t k = 0; k < K; k++) mean[k] += q.at(i, k);
        std::vector<size_t> by(K);
        std::iota(by.begin(), by.end(), 0);
        std::stable_sort(by.begin(), by.end(), [&](size_t a, size_t b) { return mean[a] > mean[b]; });
        // Inverts the sorted list: by[r] is the component at rank r, whereas rank[g][k] answers
        // which rank component k has.
        for (size_t r = 0; r < K; r++) rank[g][by[r]] = r;
    }
    // The largest component of each individual; the strict comparison gives a tie to the lower
    // index.
    std::vector<size_t> top(n, 0);
    for (size_t i = 0; i < n; i++)
        for (size_t k = 1; k < K; k++)
            if (q.at(i, k) > q.at(i, top[i])) top[i] = k;

    L.order.resize(n);
    std::iota(L.order.begin(), L.order.end(), 0);
    // A value of K or more means that no component was chosen, and the comparison below then falls
    // back to the largest ones.
    const size_t by = input.sort_component;
    // Groups stay together first of all. Without a chosen component, individuals are put by how
    // common their largest component is in the group, then by falling share. In a group led by
    // component 2, then 1, individuals with top shares 2: 0.9, 1: 0.8 and 2: 0.6 come out as 0.9,
    // 0.6, 0.8. Equal ones keep their input order, so the plot is reproducible.
    std::stable_sort(L.order.begin(), L.order.end(), [&](size_t a, size_t b) {
        if (group[a] != group[b]) return group[a] < group[b];
        if (by < K) return q.at(a, by) > q.at(b, by);
        const size_t ra = rank[group[a]][top[a]], rb = rank[group[b]][top[b]];
        if (ra != rb) return ra < rb;
        return q.at(a, top[a]) > q.at(b, top[b]);
    });
    // Individuals of a group are adjacent by now, so a change of name starts a new span, and
    // `first` is a drawn position, not an input index.
    for (size_t p = 0; p < n; p++) {
        const size_t g = group[L.order[p]];
        if (L.groups.empty() || L.groups.back().name != group_names[g])
            L.groups.push_back({group_names[g], p, 0});
        L.groups.back().count++;
    }
    if (fig.colours.empty())
        for (size_t k = 0; k < palette_size(); k++) L.colours.push_back(component_colour(k));
    else
        L.colours = fig.colours;

    // s is 1 at the default font size. Lengths tied to text are multiplied by it, while the gap
    // before the legend, the right margin and the default panel height are not.
    const double s = fig.font_size / FigureOptions().font_size, font = fig.font_size;
    L.scale = s;
    double legend_width = kLegendWidth * s;
    const double left = kLeft * s, line = 1.3 * font;
    L.plot_left = left;
    const bool fixed_width = fig.width_inches > 0, fixed_height = fig.height_inches > 0;
    // At scale 1 a width of 10 inches is 960 pixels, of which 960 - 56 - 14 - 250 - 16 = 624 are
    // left for the bars. The floor of 40 keeps a plot when the margins use up the width.
    L.plot_width = fixed_width ? std::max(40.0, kPixelsPerInch * fig.width_inches - left - kLegendGap - legend_width - kRight)
                               : plot_width_for(n);
    // The legend's column widens, up to twice its width, for rows that
    // name many groups or long ones; past that (or in a figure of given
    // width) the names go to the key.
    double legend_text_width = 0;
    for (size_t panel = 0; panel < input.k_values.size(); panel++)
        for (const LegendEntry &e : barplot_legend(input, panel))
            legend_text_width = std::max(legend_text_width, text_width(legend_text(e, join(e.populations, ", ")), kLegendFont * s));
    // Swatch, gap, text and one spare pixel, less the right margin, which the text may run into.
    // At scale 1 a text of 300 pixels needs 11 + 5 + 300 + 1 - 16 = 301, so the column grows from
    // 250 to 301; past 500 it would not.
    const double legend_needs = 11 * s + 5 + legend_text_width + 1 - kRight;
    bool legend_too_wide = false;
    if (legend_needs > legend_width) {
        if (fixed_width || legend_needs > 2 * legend_width) legend_too_wide = true;
        else legend_width = legend_needs;
    }
    // Set after the legend's width is settled; the key and the title below wrap against L.width.
    L.legend_left = left + L.plot_width + kLegendGap;
    L.width = L.legend_left + legend_width + kRight;
    // Captions need a line of their own above each panel.
    bool captions = false;
    for (const std::string &c : input.captions) captions = captions || !c.empty();
    // The band is added above the first panel and to each gap, so one caption is enough to make
    // room above all panels and keep them evenly spaced.
    const double caption_band = captions ? 16 * s : 0;
    L.panel_top0 = kTop * s + caption_band;
    L.panel_gap = kPanelGap + caption_band;
    L.panel_height = kPanelHeight;
    const size_t panels = input.k_values.size();

    // Labels below y = 0, the bottom of the last panel, until its place is
    // known. First the names, level or turned.
    const double bw = L.bar_width();
    auto mid_of = [&](const GroupSpan &g) { return L.bar_left(g.first) + bw * static_cast<double>(g.count) / 2.0; };
    double below = 0;  // lowest point of the labels (and key) under the panels
    for (const GroupSpan &g : L.groups) {
        // An unnamed group still occupies its bars but gets no label.
        if (g.name.empty()) continue;
        PlacedText t{g.name, mid_of(g), 16 * s, 0, true};
        // Level names are centred under their bars. A name wider than its group starts at the
        // group's middle and is turned, with its baseline nearer the panel.
        if (text_width(g.name, font) > bw * static_cast<double>(g.count)) t = {g.name, mid_of(g), 8 * s, kLabelAngle, false};
        L.group_labels.push_back(t);
    }
    // Even turned names can meet when groups are narrow; numbers then replace all of the names,
    // not just those that clash.
    bool collide = any_overlap(L.group_labels, font);
    double right_edge = 0;
    for (const PlacedText &t : L.group_labels) {
        const TextOutline o = outline(t, font);
        right_edge = std::max(right_edge, outline_right(o));
        below = std::max(below, outline_bottom(o));
    }
    // A turned name past the legend's column widens a figure of free size;
    // one of a given size keeps it and names the groups in the key.
    if (right_edge > L.width - 2) {
        if (fixed_width) collide = true;
        else L.width = right_edge + 2;
    }
    collide = collide || legend_too_wide;
    if (collide) {
        L.numbered = true;
        // The named labels are dropped along with the depth they needed, so `below` is measured
        // again from the numbers and the key.
        L.group_labels.clear();
        below = 0;
        // Numbers, level, each in the first row where it clears the one
        // before it.
        std::vector<double> row_end;
        size_t number = 0;
        for (const GroupSpan &g : L.groups) {
            // Counted before the unnamed groups are skipped, so that the number remains the
            // group's position plus one, as in the key and the legend.
            number++;
            if (g.name.empty()) continue;
            const std::string text = std::to_string(number);
            const double w = text_width(text, font), x = mid_of(g);
            size_t row = 0;
            while (row < row_end.size() && row_end[row] > x - w / 2 - 0.2 * font) row++;
            // row_end holds the right edge of the last number in each row. The loop above stops at
            // the first row with a gap of 0.2 of the font size, and a new row opens when there is
            // none.
            if (row == row_end.size()) row_end.push_back(0);
            row_end[row] = x + w / 2;
            L.group_labels.push_back({text, x, 16 * s + line * static_cast<double>(row), 0, true});
            below = std::max(below, 16 * s + line * static_cast<double>(row) + 0.3 * font);
        }
        // The key: "N. name" in columns across the figure, read down each
        // column; a name wider than the figure wraps.
        std::vector<std::string> entries;
        for (size_t g = 0; g < L.groups.size(); g++)
            if (!L.groups[g].name.empty()) entries.push_back(std::to_string(g + 1) + ". " + L.groups[g].name);
        const double room = L.width - left - kRight;
        double widest = 0;
        for (const std::string &e : entries) widest = std::max(widest, text_width(e, font));
        // The cap at `room` makes the quotient below at least 1. With room 800, font 12 and a
        // widest entry of 176, a column is 200 wide and there are 4 columns; 10 entries then need
        // 3 rows.
        const double column = std::min(room, widest + 2 * font);
        const size_t columns = std::max<size_t>(1, static_cast<size_t>(room / column));
        const size_t rows = (entries.size() + columns - 1) / columns;
        double y = below + line;
        for (size_t r = 0; r < rows; r++) {
            size_t tallest = 1;
            for (size_t c = 0; c < columns; c++) {
                // Reading down the columns, 3 rows put entries 0 to 2 in the first column and 3 to
                // 5 in the second. The last column may be short, hence the bounds test.
                const size_t e = c * rows + r;
                if (e >= entries.size()) continue;
                const std::vector<std::string> lines = wrap_text(entries[e], room, font);
                for (size_t x = 0; x < lines.size(); x++)
                    L.key.push_back({lines[x], left + column * static_cast<double>(c), y + line * static_cast<double>(x), 0, false});
                // A wrapped entry takes several lines, and the whole row moves on by the tallest
                // of them, so neighbours below are not overprinted.
                tallest = std::max(tallest, lines.size());
            }
            y += line * static_cast<double>(tallest);
        }
        // y is one line past the last baseline; stepping back and adding 0.3 of the font size
        // leaves room for descenders.
        below = y - line + 0.3 * font;
    }
    // The title beside the legend's heading when there is room, else on
    // lines of its own across the figure above it.
    const std::string title =
        fig.title ? *fig.title : "Ancestry proportions (" + std::to_string(L.order.size()) + " individuals)";
    const double title_font = 14 * s, title_line = 1.3 * title_font;
    L.legend_heading_y = 18 * s;
    if (!title.empty()) {
        // The 8 pixels keep a gap between the title and the legend's heading, which share this
        // line.
        if (text_width(title, title_font) <= L.legend_left - left - 8) {
            L.title.push_back({title, left, 18 * s, 0, false});
        } else {
            const std::vector<std::string> lines = wrap_text(title, L.width - left - kRight, title_font);
            for (size_t x = 0; x < lines.size(); x++)
                L.title.push_back({lines[x], left, 18 * s + title_line * static_cast<double>(x), 0, false});
            // The wrapped title pushes down the legend's heading and the panels alike. panel_top0
            // has to be final before the heights are computed below.
            L.legend_heading_y += title_line * static_cast<double>(lines.size());
            L.panel_top0 += title_line * static_cast<double>(lines.size());
        }
    }
    const double band = std::max(kLabelBand * s, below + 6 * s);
    // All the height that does not belong to panels: the top, the gaps between panels (one fewer
    // than panels) and the band of labels.
    const double fixed = L.panel_top0 + (static_cast<double>(panels) - 1) * L.panel_gap + band;
    // At scale 1, two panels without captions and with short labels have fixed = 28 + 14 + 70 =
    // 112. A height of 6 inches is 576 pixels, so each panel gets (576 - 112) / 2 = 232.
    if (fixed_height)
        L.panel_height = std::max(kMinPanelHeight, (kPixelsPerInch * fig.height_inches - fixed) / static_cast<double>(panels));
    L.height = fixed + static_cast<double>(panels) * L.panel_height;
    // A figure of a given size is that size, unless its text left no room
    // (the panels at their least height then, the figure taller).
    if (fixed_width) L.width = std::max(L.width, kPixelsPerInch * fig.width_inches);
    if (fixed_height) L.height = std::max(L.height, kPixelsPerInch * fig.height_inches);
    // Only now is the bottom of the last panel known. Labels and key were placed relative to it
    // and are moved once, here; the title already has absolute positions.
    const double base = L.panel_top(panels - 1) + L.panel_height;
    for (PlacedText &t : L.group_labels) t.y += base;
    for (PlacedText &t : L.key) t.y += base;
    return L;
}

double BarplotLayout::legend_row(size_t panel, size_t k, size_t K) const
{
    // Rows are 16 pixels at scale 1, or less when K of them would not fit beside the panel. With
    // height 110 and K = 10 a row is 11 and the swatch 8, so the swatch sits 1.5 below the row's
    // top.
    const double row = std::min(16.0 * scale, panel_height / static_cast<double>(std::max<size_t>(K, 1)));
    return panel_top(panel) + row * static_cast<double>(k) + (row - legend_swatch(K)) / 2;
}

double BarplotLayout::legend_swatch(size_t K) const
{
    // Must stay the same formula as in legend_row, or the swatches lose their centring.
    const double row = std::min(16.0 * scale, panel_height / static_cast<double>(std::max<size_t>(K, 1)));
    // Three pixels separate the swatches until the floor applies: at K = 20 a row is 5.5 and the
    // swatch 3 instead of 2.5.
    return std::max(3.0, std::min(11.0 * scale, row - 3));
}

// Gives one entry per component, in component order. A named group is listed under the single
// component with its largest share, so a component that leads in no group has an empty list.
std::vector<LegendEntry> barplot_legend(const BarplotInput &input, size_t panel)
{
    const AncestryMatrix &q = input.q[panel];
    const size_t n = input.populations.size(), K = q.components;
    const std::vector<std::string> names = drawn_group_names(input);
    std::map<std::string, size_t> index;
    for (size_t g = 0; g < names.size(); g++) index[names[g]] = g;
    std::vector<std::vector<double>> sums(names.size(), std::vector<double>(K, 0.0));
    for (size_t i = 0; i < n; i++)
        for (size_t k = 0; k < K; k++) sums[index[input.populations[i]]][k] += q.at(i, k);
    std::vector<LegendEntry> legend(K);
    for (size_t k = 0; k < K; k++) {
        legend[k].component = k;
        double total = 0;
        for (size_t i = 0; i < n; i++) total += q.at(i, k);
        // With no individuals the mean is 0 rather than a division by zero.
        legend[k].mean_share = n > 0 ? total / static_cast<double>(n) : 0;
    }
    // A group without a name is the whole set drawn ungrouped: it says
    // nothing about where a component is found.
    for (size_t g = 0; g < names.size(); g++) {
        if (names[g].empty()) continue;
        // max_element returns the first maximum, so a tie goes to the lower component. Sums serve
        // as well as means, since the comparison stays within one group.
        const size_t top = static_cast<size_t>(std::max_element(sums[g].begin(), sums[g].end()) - sums[g].begin());
        if (K > 0) legend[top].populations.push_back(names[g]);
    }
    return legend;
}

// L must come from layout_barplot on this same input: its order and groups index the individuals,
// and nothing is measured again except captions and legend rows.
std::string render_barplot_svg(const BarplotInput &input, const BarplotLayout &L)
{
    const double font = input.figure.font_size, sc = L.scale;
    const std::string title = input.figure.title ? *input.figure.title : "Ancestry proportions";
    std::string s;
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + svg_number(L.width) + "\" height=\"" +
         svg_number(L.height) + "\" viewBox=\"0 0 " + svg_number(L.width) + " " + svg_number(L.height) +
         "\" font-family=\"DejaVu Sans, Liberation Sans, Arial, sans-serif\" font-size=\"" + svg_number(font) +
         "\">\n";
    // An empty title draws no heading, yet the document still gets a name for viewers and screen
    // readers.
    s += "<title>" + escape_markup(title.empty() ? std::string("Ancestry proportions") : title) + "</title>\n";
    s += "<rect x=\"0\" y=\"0\" width=\"" + svg_number(L.width) + "\" height=\"" + svg_number(L.height) +
         "\" fill=\"#ffffff\"/>\n";
    for (const PlacedText &t : L.title)
        s += "<text class=\"title\" x=\"" + svg_number(t.x) + "\" y=\"" + svg_number(t.y) + "\" font-size=\"" +
             svg_number(14 * sc) + "\">" + escape_markup(t.text) + "</text>\n";
    s += "<text x=\"" + svg_number(L.legend_left) + "\" y=\"" + svg_number(L.legend_heading_y) + "\" font-size=\"" +
         svg_number(kLegendFont * sc) + "\">component: mean share, where highest</text>\n";
    const double bw = L.bar_width();
    for (size_t panel = 0; panel < input.k_values.size(); panel++) {
        const AncestryMatrix &q = input.q[panel];
        const double top = L.panel_top(panel), h = L.panel_height;
        // modes, captions, se and ids may be shorter than the data; a missing entry leaves its
        // part out or, for ids, gives a numbered name. Mode 0 means no mode label.
        const int mode = panel < input.modes.size() ? input.modes[panel] : 0;
        if (panel < input.captions.size() && !input.captions[panel].empty()) {
            // A caption wider than the figure is set smaller, not cut.
            const double room = L.width - L.plot_left - kRight, wide = text_width(input.captions[panel], font);
            // Scaled in proportion to the excess: at font 12, a caption 800 wide in a room of 600
            // is set at 9.
            const double size = wide > room ? std::max(kMinCaptionFont, font * room / wide) : font;
            s += "<text class=\"caption\" x=\"" + svg_number(L.plot_left) + "\" y=\"" + svg_number(top - 5 * sc) + "\"" +
                 (size < font ? " font-size=\"" + svg_number(size) + "\"" : std::string()) + ">" +
                 escape_markup(input.captions[panel]) + "</text>\n";
        }
        s += "<g class=\"panel\" data-k=\"" + std::to_string(input.k_values[panel]) + "\"" +
             (mode > 0 ? " data-mode=\"" + std::to_string(mode) + "\"" : std::string()) + " shape-rendering=\"crispEdges\">\n";
        // Each component is drawn as one path of all its bar pieces: far
        // fewer elements than one rectangle per piece, same picture.
        for (size_t k = 0; k < q.components; k++) {
            std::string d;
            for (size_t p = 0; p < L.order.size(); p++) {
                const size_t i = L.order[p];
                double below = 0;
                // Shares stack from the bottom of the panel. With height 110 and shares 0.25 and
                // 0.75, the first component covers 82.5 to 110 below the top and the second 0 to
                // 82.5.
                for (size_t c = 0; c < k; c++) below += q.at(i, c);
                const double share = q.at(i, k);
                // An empty piece would add path data without being visible.
                if (share <= 0) continue;
                const double y0 = top + h * (1.0 - below - share);
                // Bars overlap their right neighbour by a sliver so no
                // background shows between them at fractional widths.
                const double x0 = L.bar_left(p), w = bw + (p + 1 < L.order.size() ? 0.35 : 0.0);
                d += "M" + svg_number(x0) + " " + svg_number(y0) + "h" + svg_number(w) + "v" +
                     svg_number(h * share) + "h" + svg_number(-w) + "z";
            }
            s += "<path fill=\"" + L.colour(k) + "\" d=\"" + d + "\"/>\n";
        }
        s += "</g>\n";
        // Group boundaries: a white line between groups.
        for (size_t g = 1; g < L.groups.size(); g++) {
            const double x = L.bar_left(L.groups[g].first);
            s += "<line x1=\"" + svg_number(x) + "\" y1=\"" + svg_number(top) + "\" x2=\"" + svg_number(x) +
                 "\" y2=\"" + svg_number(top + h) + "\" stroke=\"#ffffff\" stroke-width=\"1.5\"/>\n";
        }
        // Drawn after the bars and the white lines, so that neither covers the frame.
        s += "<rect x=\"" + svg_number(L.plot_left) + "\" y=\"" + svg_number(top) + "\" width=\"" +
             svg_number(L.plot_width) + "\" height=\"" + svg_number(h) +
             "\" fill=\"none\" stroke=\"#333333\" stroke-width=\"1\"/>\n";
        s += "<text x=\"" + svg_number(L.plot_left - 8 * sc) + "\" y=\"" + svg_number(top + h / 2 + 4 * sc) +
             "\" text-anchor=\"end\">K=" + std::to_string(input.k_values[panel]) + "</text>\n";
        if (mode > 0)
            s += "<text x=\"" + svg_number(L.plot_left - 8 * sc) + "\" y=\"" + svg_number(top + h / 2 + 18 * sc) +
                 "\" text-anchor=\"end\" font-size=\"" + svg_number(10 * sc) + "\">mode " + std::to_string(mode) + "</text>\n";
        // A transparent column over each bar carries its tooltip: who it
        // is, the group, and every share, which the eye cannot read off.
        s += "<g class=\"tips\" data-k=\"" + std::to_string(input.k_values[panel]) + "\">\n";
        // These come after the bars and lines so that they lie on top and receive the pointer.
        // They have the plain bar width, because an overlap would show the neighbour's tooltip at
        // the edge.
        for (size_t p = 0; p < L.order.size(); p++) {
            const size_t i = L.order[p];
            // The fallback number is the individual's place in the input, from 1, not its place in
            // the drawing.
            std::string tip = i < input.ids.size() ? input.ids[i] : "individual " + std::to_string(i + 1);
            if (!input.populations[i].empty()) tip += " (" + input.populations[i] + ")";
            tip += "\nK=" + std::to_string(input.k_values[panel]) + ":";
            // Standard errors are shown only when their matrix has the shape of this panel's Q; an
            // empty or mismatched one is ignored instead of being read out of bounds.
            const bool with_se = panel < input.se.size() && input.se[panel].individuals == q.individuals &&
                                 input.se[panel].components == q.components;
            for (size_t k = 0; k < q.components; k++)
                tip += " " + std::to_string(k + 1) + ": " + format_number("%.3f", q.at(i, k)) +
                       (with_se ? "\xC2\xB1" + format_number("%.3f", input.se[panel].at(i, k)) : "");
            s += "<rect x=\"" + svg_number(L.bar_left(p)) + "\" y=\"" + svg_number(top) + "\" width=\"" +
                 svg_number(bw) + "\" height=\"" + svg_number(h) + "\" fill=\"#000000\" fill-opacity=\"0\"><title>" +
                 escape_markup(tip) + "</title></rect>\n";
        }
        s += "</g>\n";
        const std::vector<LegendEntry> legend = barplot_legend(input, panel);
        const double sw = L.legend_swatch(q.components), lf = legend_font_of(L, q.components);
        const double text_left = L.legend_left + sw + 5;
        s += "<g class=\"legend\" data-k=\"" + std::to_string(input.k_values[panel]) + "\" font-size=\"" +
             svg_number(lf) + "\">\n";
        for (const LegendEntry &e : legend) {
            const double y = L.legend_row(panel, e.component, q.components);
            const std::string names = join(e.populations, ", ");
            // The row's text without the place names, measured to find how much width is left for
            // them.
            const std::string head = legend_text(e, "");
            const std::string where =
                legend_where(e, L, L.width - 1 - text_left - text_width(head + "  ", lf), lf);
            // The tooltip holds the full list of names, so nothing is lost where the row shows
            // just numbers or a count.
            s += "<g class=\"legend-row\"><title>" +
                 escape_markup("component " + std::to_string(e.component + 1) + ", mean share " +
                               format_number("%.3f", e.mean_share) +
                               (names.empty() ? "" : "; highest in " + names)) +
                 "</title><rect class=\"swatch\" x=\"" + svg_number(L.legend_left) + "\" y=\"" + svg_number(y) +
                 "\" width=\"" + svg_number(sw) + "\" height=\"" + svg_number(sw) + "\" fill=\"" +
                 L.colour(e.component) + "\"/><text x=\"" + svg_number(text_left) + "\" y=\"" +
                 svg_number(y + sw - 1) + "\">" + escape_markup(legend_text(e, where)) + "</text></g>\n";
        }
        s += "</g>\n";
    }
    // Population names (or numbers) under the last panel, and the key.
    for (const PlacedText &t : L.group_labels) {
        s += "<text class=\"group\" x=\"" + svg_number(t.x) + "\" y=\"" + svg_number(t.y) + "\"";
        if (t.centred) s += " text-anchor=\"middle\"";
        // The rotation is about the label's own anchor, so the text still starts at the place the
        // layout gave it.
        if (t.angle != 0)
            s += " transform=\"rotate(" + svg_number(t.angle) + " " + svg_number(t.x) + " " + svg_number(t.y) + ")\"";
        s += ">" + escape_markup(t.text) + "</text>\n";
    }
    for (const PlacedText &t : L.key)
        s += "<text class=\"key\" x=\"" + svg_number(t.x) + "\" y=\"" + svg_number(t.y) + "\">" + escape_markup(t.text) +
             "</text>\n";
    s += "</svg>\n";
    return s;
}

}  // namespace tarnix
