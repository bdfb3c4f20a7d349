/*
 * Loads a variant file as one text, through streaming decompression when the name ends in .zst,
 * and parses both kinds with the same code. The header, or the field count of the first variant
 * line without one, becomes a list saying what each field position holds. Each variant line is
 * then read through that list and either stored as a marker or only recorded as skipped. The
 * result is built aside and moved to the caller once the whole text has parsed, so an error leaves
 * an empty result.
 */
#include "pvar_reader.h"

#include <zstd.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "text_fields.h"

namespace tarnix {

namespace {

bool ends_with(const std::string &s, const char *tail)
{
    const size_t t = std::char_traits<char>::length(tail);
    // The length is compared first because s.size() - t would wrap around for a name shorter than
    // the tail.
    return s.size() >= t && s.compare(s.size() - t, t, tail) == 0;
}

// The whole decompressed text of a .zst file (every frame).
Status read_zstd_text(const std::string &path, std::string *text)
{
    WholeFile file;
    TARNIX_RETURN_IF_ERROR(read_whole_file(path, &file));
    const std::string_view in = file.text();
    // Freed on every way out, a throwing append included.
    const std::unique_ptr<ZSTD_DStream, size_t (*)(ZSTD_DStream *)> stream(ZSTD_createDStream(), ZSTD_freeDStream);
    ZSTD_DStream *ds = stream.get();
    if (ds == nullptr) return Status::error(StatusCode::out_of_memory, path + ": cannot start zstd decompression");
    ZSTD_initDStream(ds);
    ZSTD_inBuffer src{in.data(), in.size(), 0};
    std::string buf(ZSTD_DStreamOutSize(), '\0');
    // The decoder's latest return value: 0 once a frame is wholly decoded and flushed, otherwise a
    // hint of how much input it would take next.
    size_t last = 0;
    for (;;) {
        ZSTD_outBuffer dst{&buf[0], buf.size(), 0};
        last = ZSTD_decompressStream(ds, &dst, &src);
        if (ZSTD_isError(last)) {
            return Status::error(StatusCode::invalid_input, path + ": not a valid zstd file (" + ZSTD_getErrorName(last) + ")");
        }
        // Only the first dst.pos bytes are output of this round; the rest of buf is left from
        // earlier rounds.
        text->append(buf.data(), dst.pos);
        // A full output buffer may hold back more output for the same input.
        if (src.pos == src.size && dst.pos < dst.size) break;
    }
    // Tested before `last`, which is not 0 for an empty input either, so that an empty file is not
    // reported as truncated.
    if (in.empty()) return Status::error(StatusCode::invalid_input, path + ": empty (a .zst file holds at least one frame)");
    if (last != 0)
        return Status::error(StatusCode::invalid_input, path + ": truncated zstd file (the last frame is incomplete)");
    return Status();
}

// What a field holds. kOther stands for columns that are accepted and counted but whose content is
// not used.
enum Column { kChrom, kPos, kId, kRef, kAlt, kCm, kOther };

// columns[k] tells what field k of a variant line holds, so its size is also the number of fields
// a line needs.
struct Layout {
    std::vector<Column> columns;
    bool open_ended = false;  // FORMAT ended the header: more fields may follow
    std::string description;  // the columns, for messages
};

// Fills the layout from the #CHROM line. The caller passes only a line starting with "#CHROM" and
// the first name must be a known one, so CHROM is present and needs no test at the end; a missing
// ID is allowed.
Status header_layout(const std::string &path, int64_t line_no, std::string_view line, Layout *layout)
{
    std::vector<std::string_view> f;
    split_fields(line, &f);
    for (size_t k = 0; k < f.size(); k++) {
        const std::string_view name = k == 0 ? f[0].substr(1) : f[k];
        Column c;
        if (name == "CHROM") c = kChrom;
        else if (name == "POS") c = kPos;
        else if (name == "ID") c = kId;
        else if (name == "REF") c = kRef;
        else if (name == "ALT") c = kAlt;
        else if (name == "CM") c = kCm;
        else if (name == "QUAL" || name == "FILTER" || name == "INFO") c = kOther;
        else if (name == "FORMAT") {
            // FORMAT and the names after it are not stored or checked. "#CHROM POS ID REF ALT
            // FORMAT S1 S2" gives 5 columns, and a line of 8 fields passes because only the
            // minimum of 5 still applies.
            layout->open_ended = true;
            break;
        } else
            return line_error(path, line_no, "unknown column '" + std::string(name) +
                                                 "' (a .pvar's are CHROM POS ID REF ALT QUAL FILTER INFO CM)");
        // QUAL, FILTER and INFO share kOther, so finding that value again does not mean a repeated
        // name.
        if (std::find(layout->columns.begin(), layout->columns.end(), c) != layout->columns.end() && c != kOther)
            return line_error(path, line_no, "column '" + std::string(name) + "' appears twice");
        layout->columns.push_back(c);
        layout->description += (layout->description.empty() ? "" : " ") + std::string(name);
    }
    // Columns named after FORMAT were never stored, so these three must stand before it.
    for (Column need : {kPos, kRef, kAlt})
        if (std::find(layout->columns.begin(), layout->columns.end(), need) == layout->columns.end())
            return line_error(path, line_no, "the #CHROM line lacks the " +
                                                 std::string(need == kPos ? "POS" : need == kRef ? "REF" : "ALT") +
                                                 " column");
    return Status();
}

// Appends to *out, which the caller passes in empty. The parts copied into markers are strings of
// their own, so the text may go away afterwards.
Status parse_text(const std::string &path, std::string_view text, PvarVariants *out)
{
    LineCursor lines(text);
    std::string_view line;
    std::vector<std::string_view> f;
    Layout layout;
    bool in_header = true;
    int64_t header_line = 0;
    while (lines.next(&line)) {
        if (is_blank(line)) continue;
        const int64_t n = lines.line_number();
        if (in_header && line[0] == '#') {
            // Other '#' lines ahead of this one, such as "##" lines, are passed over unread.
            if (line.rfind("#CHROM", 0) == 0) {
                if (header_line != 0) return line_error(path, n, "a second #CHROM line");
                header_line = n;
                TARNIX_RETURN_IF_ERROR(header_layout(path, n, line, &layout));
            } else if (header_line != 0) {
                return line_error(path, n, "a header line after the #CHROM line");
            }
            continue;
        }
        // The first line without '#' closes the header for good; a later line starting with '#' is
        // parsed as a variant.
        if (in_header) {
            in_header = false;
            if (header_line == 0) {
                // No header: a .bim's layout, told apart by its field count.
                split_fields(line, &f);
                // ALT comes before REF here, unlike the usual .pvar header: "1 rs1 0 1000 G A"
                // gives allele1 G and allele2 A.
                if (f.size() == 6) layout.columns = {kChrom, kId, kCm, kPos, kAlt, kRef};
                else if (f.size() == 5) layout.columns = {kChrom, kId, kPos, kAlt, kRef};
                else
                    return line_error(path, n, "no #CHROM header line, and " + std::to_string(f.size()) +
                                                   " fields where a headerless .pvar has 5 (CHROM ID POS ALT REF) "
                                                   "or 6 (CHROM ID CM POS ALT REF)");
                layout.description = f.size() == 6 ? "CHROM ID CM POS ALT REF" : "CHROM ID POS ALT REF";
            }
        }
        split_fields(line, &f);
        const size_t want = layout.columns.size();
        // With 5 columns, a line of 6 fields is refused unless FORMAT ended the header.
        if (f.size() < want || (f.size() > want && !layout.open_ended))
            return line_error(path, n, "expected " + std::to_string(want) + " fields (" + layout.description +
                                           "), found " + std::to_string(f.size()));
        Marker m;
        m.name = ".";
        std::string_view ref, alt, pos;
        for (size_t k = 0; k < want; k++) {
            switch (layout.columns[k]) {
                case kChrom: m.chrom = std::string(f[k]); break;
                case kId: m.name = std::string(f[k]); break;
                case kPos: pos = f[k]; break;
                case kRef: ref = f[k]; break;
                case kAlt: alt = f[k]; break;
                case kCm:
                    if (!parse_double(f[k], &m.cm))
                        return line_error(path, n, "CM '" + std::string(f[k]) + "' is not a number");
                    break;
                case kOther: break;
            }
        }
        // Checked before the multiallelic test, as CM is above, so a bad number is an error even
        // on a variant that would be skipped.
        if (!parse_int64(pos, &m.pos)) return line_error(path, n, "POS '" + std::string(pos) + "' is not an integer");
        // `line` and `keep` grow for every variant, `markers` only for kept ones. ALT values G,
        // "G,T" and C give keep 1, 0, 1 and two markers, so the second marker belongs to the third
        // entry of `line`.
        out->line.push_back(n);
        const bool multiallelic = alt.find(',') != std::string_view::npos;
        out->keep.push_back(multiallelic ? 0 : 1);
        if (multiallelic) {
            out->multiallelic++;
            continue;
        }
        m.allele1 = std::string(alt);
        m.allele2 = std::string(ref);
        out->markers.push_back(std::move(m));
    }
    // Tests `keep` and not `markers`: a file whose variants are all multiallelic is read
    // successfully, with no markers.
    if (out->keep.empty()) return Status::error(StatusCode::invalid_input, path + ": no variant (the file has no variant line)");
    return Status();
}

}  // namespace

Status read_pvar(const std::string &path, PvarVariants *out)
{
    *out = PvarVariants();
    // Filled in place of *out, so that the variants parsed before an error never reach the caller.
    PvarVariants v;
    Status st;
    if (ends_with(path, ".zst")) {
        std::string text;
        TARNIX_RETURN_IF_ERROR(read_zstd_text(path, &text));
        st = parse_text(path, text, &v);
    } else {
        WholeFile file;
        TARNIX_RETURN_IF_ERROR(read_whole_file(path, &file));
        st = parse_text(path, file.text(), &v);
    }
    if (st.ok()) *out = std::move(v);
    return st;
}

}  // namespace tarnix
