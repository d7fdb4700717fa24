/*
 * Writes and reads the seeded form of a query, in which each level-0 ciphertext block sends a
 * 32-byte seed instead of its uniform polynomial a. The writer checks the modulus, the
 * one-seed-per-block rule and every block before writing anything. The reader rebuilds each block
 * from its header, seed and b. It then regenerates a with expandUniform under the same modulus.
 */
#include "query/SeededQuery.hpp"

#include "arith/PresetPrimes.hpp"
#include "io/RecordIO.hpp"
#include "query/SingleBlock.hpp"

#include <zok/Error.hpp>

namespace zok::detail::utils {

namespace {

constexpr std::uint8_t kMarker = 2;
// The header is level u32 (4 bytes), five u64 fields (40 bytes) and encoding u8 (1 byte): 45
// bytes, packed without padding.
constexpr std::size_t kHeaderSize = 4 + 5 * 8 + 1;

void requirePresetModulus(std::uint64_t q) {
    if (q != primes::kQIp && q != primes::kQQf)
        throw InvalidInputError("Seeded query modulus ", q, " is not the Q of a preset");
}

} // namespace

void serializeSeededQueryTo(const Query& q, std::ostream& os) {
    requirePresetModulus(q.seedModulus);
    if (q.blocks.empty() || q.blocks.size() != q.seeds.size() || q.blocks.size() > UINT32_MAX)
        throw InvalidInputError("A seeded query needs one seed per block, and at least one block");
    for (const auto& block : q.blocks)
        if (!block || block->getDataType() != DataType::CIPHER || block->level != 0)
            throw InvalidInputError("A seeded query holds level-0 ciphertext blocks only");
    // The tag is written here, but deserializeSeededQueryFrom starts after the query reader has
    // already consumed it.
    recordio::writeValue(os, kSeededQueryTag);
    recordio::writeValue(os, kMarker);
    recordio::writeValue(os, q.seedModulus);
    recordio::writeValue(os, static_cast<std::uint32_t>(q.blocks.size()));
    for (std::size_t k = 0; k < q.blocks.size(); ++k) {
        const IQuery& b = *q.blocks[k];
        unsigned char header[kHeaderSize];
        recordio::HeaderPacker(header) << b.level << b.itemCount << b.rank << b.degree << b.showDim << b.scaleBits
                                       << b.encodeType;
        recordio::writeBytes(os, header, sizeof header);
        recordio::writeBytes(os, q.seeds[k].data(), q.seeds[k].size());
        // Only b (poly 0, prime 0) is written, as kDegree coefficients; a is not sent.
        recordio::writeArray(os, b.getPolyData(0, 0), kDegree);
    }
}

Query deserializeSeededQueryFrom(std::istream& is) {
    if (recordio::readValue<std::uint8_t>(is, "seeded query marker") != kMarker)
        throw InvalidInputError("Seeded query marker is not 2");
    Query q;
    q.seedModulus = recordio::readValue<std::uint64_t>(is, "seeded query modulus");
    requirePresetModulus(q.seedModulus);
    const auto count = recordio::readValue<std::uint32_t>(is, "seeded query block count");
    if (count == 0) throw InvalidInputError("A seeded query holds at least one block");
    q.blocks.reserve(recordio::cappedReserve(count));
    q.seeds.reserve(recordio::cappedReserve(count));
    for (std::uint32_t k = 0; k < count; ++k) {
        unsigned char header[kHeaderSize];
        recordio::readExact(is, header, sizeof header, "seeded block header");
        auto block = std::make_shared<SingleBlock<DataType::CIPHER>>(0);
        // Level is read into a local so that a nonzero value can be refused; the block was already
        // built at level 0.
        std::uint32_t level = 0;
        recordio::HeaderUnpacker(header) >> level >> block->itemCount >> block->rank >> block->degree >>
            block->showDim >> block->scaleBits >> block->encodeType;
        if (level != 0) throw InvalidInputError("Seeded query block ", k, " is at level ", level, ", not 0");
        UniformSeed seed;
        recordio::readExact(is, seed.data(), seed.size(), "seeded block seed");
        unsigned long* b = block->getPolyData(0, 0);
        recordio::readExact(is, b, kPolyBytes, "seeded block coefficients");
        // Every residue of b must be strictly below the modulus; a value equal to seedModulus is
        // refused.
        for (std::uint64_t j = 0; j < kDegree; ++j)
            if (b[j] >= q.seedModulus)
                throw InvalidInputError("Seeded query block ", k, ": residue ", j, " is not below the modulus");
        // a is regenerated into poly 1, prime 0; the seed is kept so the query can be written in
        // seeded form again.
        expandUniform(seed, q.seedModulus, block->getPolyData(1, 0));
        q.blocks.push_back(std::move(block));
        q.seeds.push_back(seed);
    }
    return q;
}

} // namespace zok::detail::utils
