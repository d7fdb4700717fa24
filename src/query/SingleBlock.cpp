/*
 * Stores a plaintext or ciphertext block as up to four 64-bit coefficient arrays and converts it
 * to and from a binary record. The level, 0 or 1, decides which residues exist. slot maps a (poly,
 * prime) pair to a storage index and refuses residues the level lacks. recordSlots lists the
 * arrays a record carries, in record order. Writers emit a 45-byte header and then those arrays;
 * readers fill the same arrays before they touch the header fields.
 */
#include "query/SingleBlock.hpp"
#include "io/RecordIO.hpp"

#include <zok/Error.hpp>

#include <algorithm>
#include <span>

namespace zok::detail {

namespace {

// The header packs level as 4 bytes, itemCount, rank, degree, showDim and scaleBits as 8 bytes
// each, and encodeType as 1 byte: 4 + 5 × 8 + 1 = 45.
constexpr std::size_t kBlockHeaderSize = 45;

// Storage slots: [poly 0 mod Q][poly 0 mod P][poly 1 mod Q][poly 1 mod P].
constexpr std::size_t kP0Q = 0, kP0P = 1, kP1Q = 2, kP1P = 3;

// Arrays of a record, in record order.
template <DataType D>
std::span<const std::size_t> recordSlots(std::uint32_t level) {
    // Plaintext records hold only poly 0: mod Q at level 0, and mod Q then mod P at level 1.
    static constexpr std::size_t plain[] = {kP0Q, kP0P};
    // Ciphertext records put every Q residue first, poly 1 before poly 0, and the P residues after
    // them only at level 1.
    static constexpr std::size_t cipher[] = {kP1Q, kP0Q, kP1P, kP0P};
    if constexpr (D == DataType::PLAIN)
        return std::span(plain).first(level != 0 ? 2 : 1);
    else
        return std::span(cipher).first(level != 0 ? 4 : 2);
}

// Any nonzero level, such as 2 or -1, becomes 1, so recordSlots and slot only ever see 0 or 1.
std::uint32_t normalisedLevel(long level) { return level != 0 ? 1 : 0; }

} // namespace

// polys_{} value-initialises all four arrays, so every coefficient starts at 0.
template <DataType D>
SingleBlock<D>::SingleBlock(int level) : IQuery(D, normalisedLevel(level)), polys_{} {}

template <DataType D>
SingleBlock<D>::SingleBlock(const Poly& q) : IQuery(D, 0), polys_{} {
    // The throw runs after IQuery is built, so a ciphertext from a single polynomial never
    // finishes construction.
    if constexpr (D == DataType::CIPHER) throw InvalidAccessError("Cannot create Ciphertext with a polynomial");
    polys_[kP0Q] = q;
}

template <DataType D>
SingleBlock<D>::SingleBlock(const Poly& first, const Poly& second) : IQuery(D, D == DataType::PLAIN ? 1 : 0), polys_{} {
    if constexpr (D == DataType::PLAIN) {
        polys_[kP0Q] = first;
        polys_[kP0P] = second;
    } else {
        polys_[kP1Q] = first;
        polys_[kP0Q] = second;
    }
}

template <DataType D>
SingleBlock<D>::SingleBlock(const Poly& aQ, const Poly& aP, const Poly& bQ, const Poly& bP) : IQuery(D, 1), polys_{} {
    // Only ciphertexts have a second polynomial to hold the aQ and aP arguments.
    if constexpr (D == DataType::PLAIN)
        throw InvalidAccessError("Cannot create plaintext with more than 2 polynomials");
    polys_[kP1Q] = aQ;
    polys_[kP1P] = aP;
    polys_[kP0Q] = bQ;
    polys_[kP0P] = bP;
}

// The readers fill the arrays the record carries; only the others are zeroed.
template <DataType D>
SingleBlock<D>::SingleBlock(std::istream& is) : IQuery(D, 0) {
    // polys_ is not value-initialised here, so any slot the record does not carry holds
    // indeterminate values until the next line zeroes it.
    deserializeFrom(is);
    zeroArraysOutsideRecord();
}

template <DataType D>
SingleBlock<D>::SingleBlock(const std::vector<unsigned char>& in) : IQuery(D, 0) {
    deserializeFrom(in);
    zeroArraysOutsideRecord();
}

template <DataType D>
void SingleBlock<D>::zeroArraysOutsideRecord() {
    // This reads level after deserializeFrom has set it from the record, so the level stored in
    // the record decides which slots survive.
    const auto inRecord = recordSlots<D>(level);
    for (std::size_t s = 0; s < polys_.size(); ++s)
        if (std::find(inRecord.begin(), inRecord.end(), s) == inRecord.end()) polys_[s].fill(0);
}

template <DataType D>
std::size_t SingleBlock<D>::slot(int poly, int prime) const {
    if constexpr (D == DataType::PLAIN) {
        // A plaintext has only poly 0, and its P residue exists only at level 1.
        if (poly != 0 || (prime != 0 && level == 0)) throw InvalidAccessError("--");
        return prime != 0 ? kP0P : kP0Q;
    } else {
        // The prime check runs before the poly check, so a level-0 call with poly 5 and prime 1
        // reports the prime error.
        if (prime != 0 && level == 0) throw InvalidAccessError("Cannot access to poly other than 1");
        if (poly != 0 && poly != 1) throw InvalidAccessError("Cannot access to poly other than 0 or 1");
        // Index is poly × 2 + prime. For example, poly 1 with prime 1 gives 3, which is kP1P.
        return static_cast<std::size_t>(poly) * 2 + (prime != 0 ? 1 : 0);
    }
}

template <DataType D>
Poly& SingleBlock<D>::getPoly(int poly, int prime, std::optional<const int>) {
    return polys_[slot(poly, prime)];
}

template <DataType D>
const Poly& SingleBlock<D>::getPoly(int poly, int prime, std::optional<const int>) const {
    return polys_[slot(poly, prime)];
}

template <DataType D>
unsigned long* SingleBlock<D>::getPolyData(int poly, int prime, std::optional<const int>) {
    return polys_[slot(poly, prime)].data();
}

template <DataType D>
const unsigned long* SingleBlock<D>::getPolyData(int poly, int prime, std::optional<const int>) const {
    return polys_[slot(poly, prime)].data();
}

template <DataType D>
WideCoeffVector& SingleBlock<D>::getPoly() {
    // Both 128-bit accessors always throw, because this block holds only 64-bit arrays.
    throw InvalidAccessError("Not compatible type to access to 128-bit array");
}

template <DataType D>
unsigned __int128* SingleBlock<D>::getPolyData() {
    throw InvalidAccessError("Not compatible type to access to 128-bit array");
}

template <DataType D>
std::size_t SingleBlock<D>::recordSize() const {
    // This equals exactly what serializeTo(std::ostream&) writes. For example, a level-1
    // ciphertext takes 45 + 4 × kPolyBytes.
    return kBlockHeaderSize + recordSlots<D>(level).size() * kPolyBytes;
}

template <DataType D>
void SingleBlock<D>::serializeTo(std::ostream& os) const {
    unsigned char header[kBlockHeaderSize];
    // The field order must match the unpacking order in deserializeFrom.
    recordio::HeaderPacker(header) << level << itemCount << rank << degree << showDim << scaleBits << encodeType;
    recordio::writeBytes(os, header, sizeof(header));
    for (std::size_t s : recordSlots<D>(level)) recordio::writeBytes(os, polys_[s].data(), kPolyBytes);
}

template <DataType D>
void SingleBlock<D>::deserializeFrom(std::istream& is) {
    unsigned char header[kBlockHeaderSize];
    recordio::readExact(is, header, sizeof(header), "block record header");
    std::uint32_t lvl;
    std::uint64_t items, rnk, deg, dim, bits;
    std::uint8_t encode;
    recordio::HeaderUnpacker(header) >> lvl >> items >> rnk >> deg >> dim >> bits >> encode;
    // The level is normalised before it picks the arrays, so a stored level of 2 reads the same
    // arrays as level 1.
    lvl = normalisedLevel(lvl);
    for (std::size_t s : recordSlots<D>(lvl))
        recordio::readExact(is, polys_[s].data(), kPolyBytes, "block record coefficients");
    // The header fields are assigned only after every array has been read, so a short read leaves
    // them as they were, although some arrays may already be overwritten.
    level = lvl;
    itemCount = items;
    rank = rnk;
    degree = deg;
    showDim = dim;
    scaleBits = bits;
    encodeType = encode;
}

template <DataType D>
void SingleBlock<D>::serializeTo(std::vector<unsigned char>& out) const {
    // recordSize gives appendTo the byte count that the stream writer will produce.
    recordio::appendTo(out, recordSize(), [this](std::ostream& os) { serializeTo(os); });
}

template <DataType D>
void SingleBlock<D>::deserializeFrom(const std::vector<unsigned char>& in) {
    recordio::readFrom(in, [this](std::istream& is) { deserializeFrom(is); });
}

// Explicit instantiation provides the definitions in this file for the only two data types that
// SingleBlock's static_assert allows.
template class SingleBlock<DataType::CIPHER>;
template class SingleBlock<DataType::PLAIN>;

} // namespace zok::detail
