#pragma once

#include "query/CoeffVector.hpp"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

namespace zok::detail {

// Encrypted scores in the compact form: every ring ciphertext (b, a) of an inner-product
// result switched from Q to a small prime q' = compactModulus(modulusBits), with
//   a' = round(a q' / Q) in transform form mod q' (4096 residues of modulusBits bits), and
//   b' = round(b q' / Q) in coefficient form, only at the coefficients that carry items, in
//        item order, each rounded to a multiple of 2^droppedBits and sent without those bits.
// Item i of ciphertext c (item c 4096 + i of the result) sits at coefficient (i mod S) R + i / S,
// R the pad rank and S = 4096 / R; b' + a' s mod q' then holds its score times q' / Q.
//
// Bytes of a ciphertext: a' bit-packed (modulusBits x 4096 bits), then the kept bits of b'
// for its items (modulusBits - droppedBits bits each), bit-packed and padded with zero bits
// to a whole byte. Ciphertexts follow each other; all but the last hold 4096 items. In
// memory both are kept unpacked, as the full form keeps its residues.
struct CompactScores {
    static constexpr unsigned kMinModulusBits = 20;
    static constexpr unsigned kMaxModulusBits = 50;
    static constexpr unsigned kMaxDroppedBits = 13;

    std::uint32_t itemCount = 0;
    std::uint64_t rank = 0; // R, a power of two from 1 to 4096
    unsigned modulusBits = 0;
    unsigned droppedBits = 0;
    CoeffVector a; // a' of ciphertext c at c 4096 .. c 4096 + 4095, each below q'
    CoeffVector b; // the kept bits of b' (below 2^keptBits()), item i of the result at i

    // InvalidInputError unless the fields above describe a compact result.
    void checkShape() const;
    // checkShape, and InvalidInputError unless a and b hold what the items need, in range.
    void checkWritable() const;
    std::uint64_t modulus() const;
    unsigned keptBits() const { return modulusBits - droppedBits; }
    std::uint64_t ciphertextCount() const;
    std::uint64_t itemsOf(std::uint64_t c) const;
    std::size_t aBytes() const;
    std::size_t bBytes(std::uint64_t c) const;
    // Bytes of all ciphertexts in the record, and where ciphertext c starts among them.
    std::size_t totalBytes() const;
    std::size_t offsetOf(std::uint64_t c) const;
};

namespace utils {

// After the record's tag and item count: rank (u64), modulus bits (u8), dropped bits (u8),
// then the ciphertexts.
void serializeCompactScoresTo(const CompactScores& scores, std::ostream& os);
// InvalidInputError for a shape the form cannot hold, a residue of a' not below q' and
// padding bits that are not zero, naming the byte of the record (counted from its tag).
// The bytes are read whole, then unpacked.
CompactScores deserializeCompactScoresFrom(std::istream& is, std::uint32_t itemCount);

} // namespace utils
} // namespace zok::detail
