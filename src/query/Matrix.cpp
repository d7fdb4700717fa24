/*
 * Implements batched data over a PolyData, for both cipher and plain kinds. The constructors set
 * the level from their argument count, and select maps a (poly, prime) request onto a PolyData
 * vector after checking kind and level. A record is a 28-byte header followed by whole polynomials
 * for each vector, in recordPairs order. Reading checks degree and size, reads every vector into
 * temporaries, and commits them together with the header fields only after all reads succeed.
 */
#include "query/Matrix.hpp"
#include "io/RecordIO.hpp"

#include <zok/Error.hpp>

#include <limits>
#include <span>

namespace zok::detail {

namespace {

// level (u32) plus itemCount, rank and degree (u64 each): 4 + 3 × 8 bytes.
constexpr std::size_t kMatrixHeaderSize = 28;
// Largest polynomial count per vector whose byte size still fits a size_t.
constexpr std::uint64_t kMaxPolyCount = std::numeric_limits<std::size_t>::max() / kPolyBytes;

using Pair = std::pair<int, int>; // (poly, prime)

// Vectors of a record, in record order.
template <DataType D>
std::span<const Pair> recordPairs(std::uint32_t level) {
    // Level 0 records only the mod-Q vectors, and level 1 adds the mod-P ones. Ciphertexts put
    // polynomial 1 before polynomial 0 within each prime.
    static constexpr Pair plain[] = {{0, 0}, {0, 1}};
    static constexpr Pair cipher[] = {{1, 0}, {0, 0}, {1, 1}, {0, 1}};
    if constexpr (D == DataType::PLAIN)
        return std::span(plain).first(level != 0 ? 2 : 1);
    else
        return std::span(cipher).first(level != 0 ? 4 : 2);
}

std::size_t checkedSize(int n) {
    if (n < 0) throw InvalidInputError("Size must not be negative: ", n);
    return static_cast<std::size_t>(n);
}

void checkDegree(std::uint64_t degree) {
    if (degree != kDegree) throw InvalidInputError("Matrix degree must be ", kDegree, ", got ", degree);
}

// Ceiling of itemCount / 4096; for example, 5000 items need 2 polynomials, so 8192 coefficients
// per vector.
std::uint64_t polyCountFor(std::uint64_t itemCount) { return itemCount / kDegree + (itemCount % kDegree != 0 ? 1 : 0); }

} // namespace

template <DataType D>
Matrix<D>::Matrix(int level) : IData(D, level != 0 ? 1 : 0) {}

template <DataType D>
Matrix<D>::Matrix(CoeffVector q) : IData(D, 0) {
    // The check throws before the argument is moved in, so a cipher matrix is never built from one
    // vector.
    if constexpr (D == DataType::CIPHER) throw InvalidAccessError("Cannot create Matrix with a polynomial");
    data_.vector(0, 0) = std::move(q);
}

// Two vectors mean poly 0 mod Q and mod P for a plaintext but poly 1 and poly 0 mod Q for a
// ciphertext, so the level depends on the kind.
template <DataType D>
Matrix<D>::Matrix(CoeffVector first, CoeffVector second) : IData(D, D == DataType::PLAIN ? 1 : 0) {
    if constexpr (D == DataType::PLAIN) {
        data_.vector(0, 0) = std::move(first);
        data_.vector(0, 1) = std::move(second);
    } else {
        data_.vector(1, 0) = std::move(first);
        data_.vector(0, 0) = std::move(second);
    }
}

template <DataType D>
Matrix<D>::Matrix(CoeffVector aQ, CoeffVector aP, CoeffVector bQ, CoeffVector bP) : IData(D, 1) {
    if constexpr (D == DataType::PLAIN)
        throw InvalidAccessError("Cannot create plaintext with more than 2 polynomials");
    else
        data_ = PolyData<D>(std::move(aQ), std::move(aP), std::move(bQ), std::move(bP));
}

template <DataType D>
std::pair<int, int> Matrix<D>::select(int poly, int prime) const {
    if constexpr (D == DataType::PLAIN) {
        if (poly != 0) throw InvalidAccessError("--");
    } else {
        if (poly != 0 && poly != 1) throw InvalidAccessError("Cannot access to poly other than 0 or 1");
    }
    if (prime == 0) return {poly, 0};
    // Level 0 has no mod-P vectors, so any non-zero prime is refused there; at level 1, every
    // non-zero prime maps to P.
    if (level == 0) throw InvalidAccessError("Cannot access to poly other than 0 or 1");
    return {poly, 1};
}

template <DataType D>
CoeffVector& Matrix<D>::getPoly(int poly, int prime, std::optional<const int>) {
    const auto [p, r] = select(poly, prime);
    return data_.vector(p, r);
}

template <DataType D>
const CoeffVector& Matrix<D>::getPoly(int poly, int prime, std::optional<const int>) const {
    const auto [p, r] = select(poly, prime);
    return data_.vector(p, r);
}

template <DataType D>
unsigned long* Matrix<D>::getPolyData(int poly, int prime, std::optional<const int>) {
    return getPoly(poly, prime).data();
}

template <DataType D>
const unsigned long* Matrix<D>::getPolyData(int poly, int prime, std::optional<const int>) const {
    return getPoly(poly, prime).data();
}

template <DataType D>
void Matrix<D>::setSize(int n, std::optional<int> m) {
    const std::size_t sizeB = checkedSize(n);
    const std::size_t sizeA = m ? checkedSize(*m) : sizeB;
    const int primes = level != 0 ? 2 : 1;
    for (int prime = 0; prime < primes; ++prime) {
        data_.vector(0, prime).resize(sizeB);
        if constexpr (D == DataType::CIPHER) data_.vector(1, prime).resize(sizeA);
    }
}

template <DataType D>
std::uint64_t Matrix<D>::polyCount() const {
    return polyCountFor(itemCount);
}

template <DataType D>
std::size_t Matrix<D>::writableCoefficientCount() const {
    checkDegree(degree);
    const std::uint64_t k = polyCount();
    const std::size_t count = k * kDegree; // k <= 2^52, no overflow
    // A vector may be longer than count; only its first count coefficients are written.
    for (const auto& [poly, prime] : recordPairs<D>(level))
        if (data_.vector(poly, prime).size() < count)
            throw InvalidInputError("Matrix holds ", data_.vector(poly, prime).size(),
                                    " coefficients per vector, its item count needs ", count);
    return count;
}

template <DataType D>
void Matrix<D>::serializeTo(std::ostream& os) const {
    const std::size_t count = writableCoefficientCount();
    unsigned char header[kMatrixHeaderSize];
    // The field order here must match the unpacking in deserializeFrom.
    recordio::HeaderPacker(header) << level << itemCount << rank << degree;
    recordio::writeBytes(os, header, sizeof(header));
    for (const auto& [poly, prime] : recordPairs<D>(level))
        recordio::writeBytes(os, data_.vector(poly, prime).data(), count * sizeof(unsigned long));
}

template <DataType D>
void Matrix<D>::deserializeFrom(std::istream& is) {
    unsigned char header[kMatrixHeaderSize];
    recordio::readExact(is, header, sizeof(header), "matrix record header");
    std::uint32_t lvl;
    std::uint64_t items, rnk, deg;
    recordio::HeaderUnpacker(header) >> lvl >> items >> rnk >> deg;
    checkDegree(deg);
    // Any non-zero stored level is read as 1, matching the constructors.
    lvl = lvl != 0 ? 1 : 0;
    const std::uint64_t k = polyCountFor(items);
    // Capping k first keeps k × 4096 coefficients within a size_t byte count before any allocation
    // or read.
    if (k > kMaxPolyCount) throw InvalidInputError("Matrix item count ", items, " is too large");
    const auto pairs = recordPairs<D>(lvl);
    std::array<CoeffVector, 4> read;
    for (std::size_t i = 0; i < pairs.size(); ++i)
        recordio::readArray(is, read[i], k * kDegree, "matrix record coefficients");
    // Swapping only after every vector was read leaves the matrix unchanged when a read throws;
    // the header fields are assigned afterwards for the same reason.
    for (std::size_t i = 0; i < pairs.size(); ++i) data_.vector(pairs[i].first, pairs[i].second).swap(read[i]);
    level = lvl;
    itemCount = items;
    rank = rnk;
    degree = deg;
}

template <DataType D>
void Matrix<D>::serializeTo(std::vector<unsigned char>& out) const {
    // The exact record size is computed first, which also checks degree and vector lengths before
    // appendTo runs.
    const std::size_t bytes =
        kMatrixHeaderSize + recordPairs<D>(level).size() * writableCoefficientCount() * sizeof(unsigned long);
    recordio::appendTo(out, bytes, [this](std::ostream& os) { serializeTo(os); });
}

template <DataType D>
void Matrix<D>::deserializeFrom(const std::vector<unsigned char>& in) {
    recordio::readFrom(in, [this](std::istream& is) { deserializeFrom(is); });
}

// Explicit instantiation for the only two kinds the static_assert allows.
template class Matrix<DataType::CIPHER>;
template class Matrix<DataType::PLAIN>;

} // namespace zok::detail
