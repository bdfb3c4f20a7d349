// The genotype store of the fast engine: every reader (.bed, VCF/BCF, PED)
// fills one of these, and the engine reads only this. Genotypes are kept
// marker-major at two bits each, in the PLINK .bed encoding, so a .bed file's
// rows can be copied in unchanged and a biobank-sized set fits in memory.
#ifndef TARNIX_GENOTYPE_STORE_H
#define TARNIX_GENOTYPE_STORE_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "byte_block.h"

namespace tarnix {

// Two-bit genotype codes, as in a PLINK .bed file. Individual i of a marker
// sits in bits 2*(i%4) and 2*(i%4)+1 of byte i/4 of that marker's row.
enum GenotypeCode : uint8_t {
    kHomFirst = 0,   // 00: two copies of the first allele (the .bim column-5 allele, A1)
    kMissing = 1,    // 01: no call
    kHet = 2,        // 10: one copy of each allele
    kHomSecond = 3,  // 11: two copies of the second allele (A2)
};

// Copies of the second allele (A2) for a code; -1 for missing. The model's
// genotype g counts A2, so P is the frequency of A2 (as in ADMIXTURE's files).
inline int second_allele_copies(uint8_t code)
{
    static constexpr int table[4] = {0, -1, 1, 2};
    return table[code & 3];
}

// One .fam line.
struct Individual {
    std::string fid, iid;
    std::string father = "0", mother = "0";
    std::string sex = "0";          // kept as written: 1, 2, 0 or other codes
    std::string phenotype = "-9";

    bool operator==(const Individual &o) const
    {
        return fid == o.fid && iid == o.iid && father == o.father && mother == o.mother && sex == o.sex &&
               phenotype == o.phenotype;
    }
};

// One .bim line. allele1 is the allele counted by code kHomFirst, allele2 by
// kHomSecond ("0" when only one allele was seen).
struct Marker {
    std::string chrom, name;
    double cm = 0.0;
    int64_t pos = 0;
    std::string allele1, allele2;

    bool operator==(const Marker &o) const
    {
        return chrom == o.chrom && name == o.name && cm == o.cm && pos == o.pos && allele1 == o.allele1 &&
               allele2 == o.allele2;
    }
};

// The packed matrix: n_markers rows of bytes_per_marker() bytes. Padding bits
// after the last individual of a row are zero, so equal genotypes give equal
// bytes whatever reader filled the store.
class PackedGenotypes {
  public:
    PackedGenotypes() = default;
    // All genotypes missing (padding zero). Readers that copy rows in must
    // clear the padding bits themselves.
    PackedGenotypes(size_t n_individuals, size_t n_markers)
        : n_individuals_(n_individuals), n_markers_(n_markers),
          bytes_(std::vector<uint8_t>(n_markers * bytes_per_row(n_individuals), 0x55))
    {
        for (size_t j = 0; j < n_markers; j++) clear_padding(j);
    }

    // Adopts `bytes` as the block: n_markers rows of bytes_per_row() bytes
    // whose padding bits the caller has cleared. Lets a reader hand over its
    // rows (or a mapping of its file) without a second full-size buffer.
    // Throws std::invalid_argument on a size mismatch.
    PackedGenotypes(size_t n_individuals, size_t n_markers, ByteBlock bytes)
        : n_individuals_(n_individuals), n_markers_(n_markers), bytes_(std::move(bytes))
    {
        if (bytes_.size() != n_markers * bytes_per_row(n_individuals))
            throw std::invalid_argument("PackedGenotypes: block size does not match the dimensions");
    }

    size_t n_individuals() const { return n_individuals_; }
    size_t n_markers() const { return n_markers_; }
    static size_t bytes_per_row(size_t n_individuals) { return (n_individuals + 3) / 4; }
    size_t bytes_per_marker() const { return bytes_per_row(n_individuals_); }

    const uint8_t *row(size_t marker) const { return bytes_.data() + marker * bytes_per_marker(); }
    uint8_t *row(size_t marker) { return bytes_.data() + marker * bytes_per_marker(); }

    uint8_t get(size_t marker, size_t individual) const
    {
        return (row(marker)[individual >> 2] >> (2 * (individual & 3))) & 3;
    }
    void set(size_t marker, size_t individual, uint8_t code)
    {
        uint8_t &b = row(marker)[individual >> 2];
        const int shift = 2 * (individual & 3);
        b = static_cast<uint8_t>((b & ~(3u << shift)) | ((code & 3u) << shift));
    }

    // The whole block, n_markers * bytes_per_marker() bytes.
    const ByteBlock &bytes() const { return bytes_; }
    // Hands the block over (to be rewritten and adopted again) and leaves
    // this matrix empty.
    ByteBlock release_bytes()
    {
        n_individuals_ = n_markers_ = 0;
        return std::move(bytes_);
    }

    bool operator==(const PackedGenotypes &o) const
    {
        return n_individuals_ == o.n_individuals_ && n_markers_ == o.n_markers_ && bytes_ == o.bytes_;
    }

    // Zeroes the bits after the last individual of a row.
    void clear_padding(size_t marker)
    {
        const size_t used = n_individuals_ & 3;
        if (used != 0) row(marker)[bytes_per_marker() - 1] &= static_cast<uint8_t>((1u << (2 * used)) - 1);
    }

  private:
    size_t n_individuals_ = 0, n_markers_ = 0;
    ByteBlock bytes_;
};

// Everything a reader produces: the genotypes and whose they are.
struct GenotypeStore {
    std::vector<Individual> individuals;  // row order of the input
    std::vector<Marker> markers;          // marker order of the input
    PackedGenotypes genotypes;            // markers.size() rows of individuals.size() codes

    bool empty() const { return individuals.empty() && markers.empty() && genotypes.bytes().empty(); }
    bool operator==(const GenotypeStore &o) const
    {
        return individuals == o.individuals && markers == o.markers && genotypes == o.genotypes;
    }
};

}  // namespace tarnix

#endif
