/*
 * Scans the text fields of the individuals, then those of the markers, and stops at the first byte
 * that would break a whitespace-separated file. The scan yields that byte's value, from which the
 * error message is built with a displayable copy of the field. Nothing is changed, and empty
 * fields pass.
 */
#include "record_text.h"

#include <cstdio>

namespace tarnix {

namespace {

// The first unwritable byte of `s`, or -1.
int bad_byte(const std::string &s)
{
    for (char ch : s) {
        // Plain char may be signed: without the cast, bytes from 0x80 up, as in UTF-8 names, could
        // be negative and count as control bytes.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x21 || c == 0x7f) return c;
    }
    return -1;
}

// Puts '?' for each refused byte, so a newline or NUL cannot break up the message, and cuts the
// text after 60 bytes.
std::string printable(const std::string &s)
{
    std::string out;
    for (char ch : s) out += static_cast<unsigned char>(ch) < 0x21 || ch == 0x7f ? '?' : ch;
    return out.size() > 60 ? out.substr(0, 60) + "..." : out;
}

Status refuse(const std::string &file, const std::string &what, size_t number, const char *field,
              const std::string &value, int byte)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned>(byte) & 0xffu);
    const std::string kind = byte == ' ' ? "a space" : byte == '\t' ? "a tab" : std::string("a control byte ") + hex;
    return Status::error(StatusCode::invalid_input,
                         file + ": " + what + " " + std::to_string(number) + ": " + kind + " in its " + field + " '" +
                             printable(value) + "'; IDs, names and alleles are written to .fam and .bim files and "
                                                "must hold no blank or control byte");
}

}  // namespace

Status check_record_text(const std::vector<Individual> &individuals, const std::string &individuals_file,
                         const std::vector<Marker> &markers, const std::string &markers_file)
{
    for (size_t i = 0; i < individuals.size(); i++) {
        const Individual &d = individuals[i];
        // Pointers, so no string is copied. The order here decides which field is reported when
        // several are bad.
        const std::pair<const char *, const std::string *> fields[] = {
            {"individual ID", &d.iid}, {"family ID", &d.fid}, {"father", &d.father},
            {"mother", &d.mother}, {"sex", &d.sex},           {"phenotype", &d.phenotype}};
        for (const auto &f : fields) {
            const int b = bad_byte(*f.second);
            // The test is >= 0 because a NUL byte is returned as 0. The number reported is the
            // position in the vector, not a line of the file.
            if (b >= 0) return refuse(individuals_file, "individual", i + 1, f.first, *f.second, b);
        }
    }
    for (size_t m = 0; m < markers.size(); m++) {
        const Marker &k = markers[m];
        const std::pair<const char *, const std::string *> fields[] = {
            {"chromosome", &k.chrom}, {"name", &k.name}, {"allele 1", &k.allele1}, {"allele 2", &k.allele2}};
        for (const auto &f : fields) {
            const int b = bad_byte(*f.second);
            if (b >= 0) return refuse(markers_file, "marker", m + 1, f.first, *f.second, b);
        }
    }
    return Status();
}

}  // namespace tarnix
