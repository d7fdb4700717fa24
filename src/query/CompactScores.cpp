/*
 * Validates, sizes, writes and reads the compact encrypted-score record. checkShape and
 * checkWritable guard the fields. The size helpers derive each ciphertext's packed a' and b'
 * lengths from itemCount, modulusBits and droppedBits. Writing emits a 10-byte header, then each
 * ciphertext through one reused buffer. Reading rebuilds the fields from the header and checks
 * them with checkShape before any coefficient is read, then unpacks and range-checks one
 * ciphertext at a time.
 */
#include "query/CompactScores.hpp"

#include "arith/AlignedArray.hpp"
#include "io/RecordIO.hpp"
#include "query/CompactModulus.hpp"
#include "query/BitPacking.hpp"

#include <zok/Error.hpp>

#include <algorithm>
#include <bit>

namespace zok::detail {

namespace {

// Tag and item count of the result record, then rank, modulus bits and dropped bits.
constexpr std::size_t kRecordHeadBytes = 1 + 4;
constexpr std::size_t kHeaderBytes = 8 + 1 + 1;

} // namespace

void CompactScores::checkShape() const {
    if (itemCount == 0) throw InvalidInputError("A compact result holds at least one item");
    if (rank == 0 || rank > kDegree || !std::has_single_bit(rank))
        throw InvalidInputError("Compact result rank ", rank, " is not a power of two from 1 to ", kDegree);
    if (modulusBits < kMinModulusBits || modulusBits > kMaxModulusBits)
        throw InvalidInputError("Compact result modulus bits must lie in ", kMinModulusBits, " .. ", kMaxModulusBits,
                                ", got ", modulusBits);
    // Requiring droppedBits below modulusBits keeps at least one bit of b' per item; for example,
    // 20 modulus bits allow at most 13 dropped bits, which leaves 7 kept bits.
    if (droppedBits > kMaxDroppedBits || droppedBits >= modulusBits)
        throw InvalidInputError("Compact result drops ", droppedBits, " of its ", modulusBits,
                                " modulus bits; at most ", kMaxDroppedBits, " and fewer than all may go");
}

void CompactScores::checkWritable() const {
    checkShape();
    if (a.size() != ciphertextCount() * kDegree || b.size() != itemCount)
        throw InvalidInputError("Compact result holds ", a.size(), " residues of a' and ", b.size(),
                                " values of b', its ", itemCount, " items need ", ciphertextCount() * kDegree, " and ",
                                itemCount);
    const std::uint64_t q = modulus();
    for (std::uint64_t v : a)
        if (v >= q) throw InvalidInputError("Compact result residue ", v, " is not below the modulus ", q);
    for (std::uint64_t v : b)
        if (v >> keptBits() != 0) throw InvalidInputError("Compact result value ", v, " exceeds ", keptBits(), " bits");
}

std::uint64_t CompactScores::modulus() const { return compactModulus(modulusBits); }

// Ceiling division: 5000 items give (5000 + 4095) / 4096 = 2 ciphertexts.
std::uint64_t CompactScores::ciphertextCount() const { return (std::uint64_t{itemCount} + kDegree - 1) / kDegree; }

std::uint64_t CompactScores::itemsOf(std::uint64_t c) const {
    // Every ciphertext but the last holds 4096 items, and the last holds the remainder; for
    // example, with 5000 items, c = 1 gets 5000 - 4096 = 904.
    return c + 1 < ciphertextCount() ? kDegree : itemCount - c * kDegree;
}

std::size_t CompactScores::aBytes() const { return bits::packedBytes(kDegree, modulusBits); }

std::size_t CompactScores::bBytes(std::uint64_t c) const { return bits::packedBytes(itemsOf(c), keptBits()); }

// Using bBytes(0) for every earlier ciphertext is exact, because only the last ciphertext can hold
// fewer items, and nothing follows it.
std::size_t CompactScores::offsetOf(std::uint64_t c) const { return c * (aBytes() + bBytes(0)); }

std::size_t CompactScores::totalBytes() const {
    const std::uint64_t last = ciphertextCount() - 1;
    return offsetOf(last) + aBytes() + bBytes(last);
}

namespace utils {

void serializeCompactScoresTo(const CompactScores& scores, std::ostream& os) {
    scores.checkWritable();
    unsigned char header[kHeaderBytes];
    recordio::HeaderPacker(header) << scores.rank << static_cast<std::uint8_t>(scores.modulusBits)
                                   << static_cast<std::uint8_t>(scores.droppedBits);
    recordio::writeBytes(os, header, sizeof header);
    std::vector<unsigned char> packed(scores.aBytes() + scores.bBytes(0));
    // The buffer is sized for a full ciphertext; the last one writes only aBytes + bBytes(c) of
    // it.
    for (std::uint64_t c = 0; c < scores.ciphertextCount(); ++c) {
        bits::pack(scores.a.data() + c * kDegree, kDegree, scores.modulusBits, packed.data());
        bits::pack(scores.b.data() + c * kDegree, scores.itemsOf(c), scores.keptBits(),
                   packed.data() + scores.aBytes());
        recordio::writeBytes(os, packed.data(), scores.aBytes() + scores.bBytes(c));
    }
}

CompactScores deserializeCompactScoresFrom(std::istream& is, std::uint32_t itemCount) {
    unsigned char header[kHeaderBytes];
    recordio::readExact(is, header, sizeof header, "compact result header");
    CompactScores scores;
    std::uint8_t modulusBits = 0, droppedBits = 0;
    recordio::HeaderUnpacker(header) >> scores.rank >> modulusBits >> droppedBits;
    scores.itemCount = itemCount;
    scores.modulusBits = modulusBits;
    scores.droppedBits = droppedBits;
    scores.checkShape();

    // Ciphertext by ciphertext through one buffer; the unpacked vectors are reserved whole
    // only when the stream shows it holds them, and otherwise grow with what arrives.
    const std::uint64_t q = scores.modulus();
    // Reserving only when the stream already holds totalBytes stops an item count larger than the
    // stream from allocating its full size before a read fails.
    if (recordio::availableBytes(is) >= scores.totalBytes()) {
        scores.a.reserve(scores.ciphertextCount() * kDegree);
        scores.b.reserve(itemCount);
    }
    std::vector<unsigned char> packed(scores.aBytes() + scores.bBytes(0));
    for (std::uint64_t c = 0; c < scores.ciphertextCount(); ++c) {
        const std::uint64_t items = scores.itemsOf(c);
        // The whole ciphertext is read before unpacking, so a short stream fails here, before a or
        // b grows for this ciphertext.
        recordio::readExact(is, packed.data(), scores.aBytes() + scores.bBytes(c), "compact result ciphertexts");
        // Record bytes of this ciphertext: after the tag, the count and the header.
        const std::size_t at = kRecordHeadBytes + kHeaderBytes + scores.offsetOf(c);
        scores.a.resize((c + 1) * kDegree);
        std::uint64_t* a = scores.a.data() + c * kDegree;
        bits::unpack(packed.data(), kDegree, scores.modulusBits, a);
        bool unreduced = false;
        // A branchless scan decides whether any residue is out of range. Only then does find_if
        // locate the first one for the message. Its byte is the residue's first bit divided by 8;
        // for example, residue 3 at 30 bits starts at bit 90, in byte at + 11.
        for (std::uint64_t j = 0; j < kDegree; ++j) unreduced |= a[j] >= q;
        if (unreduced) {
            const std::uint64_t j =
                static_cast<std::uint64_t>(std::find_if(a, a + kDegree, [q](std::uint64_t v) { return v >= q; }) - a);
            throw InvalidInputError("Compact result ciphertext ", c, ": residue ", j, " (byte ",
                                    at + j * scores.modulusBits / 8, ") is not below the modulus ", q);
        }
        scores.b.resize(c * kDegree + items);
        bits::unpack(packed.data() + scores.aBytes(), items, scores.keptBits(), scores.b.data() + c * kDegree);
        // unpack reads exactly keptBits per item, so each value stays below 2^keptBits. The bits
        // left over up to the byte boundary must be zero, and the message names the ciphertext's
        // last byte.
        if (!bits::paddingIsZero(packed.data() + scores.aBytes(), items, scores.keptBits()))
            throw InvalidInputError("Compact result ciphertext ", c, ": padding bits of byte ",
                                    at + scores.aBytes() + scores.bBytes(c) - 1, " are not zero");
    }
    return scores;
}

} // namespace utils
} // namespace zok::detail
