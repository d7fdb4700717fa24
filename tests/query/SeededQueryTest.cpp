/*
 * Tests the seeded query form, in which each block's a polynomial is not stored but regenerated
 * from a 32-byte seed by expandUniform modulo the preset Q. seededQuery builds two level-0 cipher
 * blocks whose b is 0..4095 and whose a is expanded from seeds that differ in their first byte;
 * written and readBack pass the query through detail::utils. The record is marker bytes 2, 2, the
 * 8-byte modulus, a 4-byte block count, then, per block, the 45-byte header, the seed and b's
 * residues. Reads check the marker, modulus, count, level and residue range, and writes need one
 * seed per block.
 */
#include "QueryTestUtil.hpp"

#include "arith/PresetPrimes.hpp"
#include "query/QueryImpl.hpp"
#include "query/SeededQuery.hpp"
#include "query/SingleBlock.hpp"

#include <zok/Error.hpp>

#include <numeric>

using namespace zok;
using namespace zok::test;

namespace {

constexpr std::uint64_t kQ = detail::primes::kQIp;

detail::UniformSeed countingSeed() {
    detail::UniformSeed seed;
    std::iota(seed.begin(), seed.end(), 0);
    return seed;
}

// Two level-0 query blocks with b = 0, 1, 2, ... and a expanded from their seeds.
detail::Query seededQuery() {
    detail::Query q;
    q.seedModulus = kQ;
    for (int k = 0; k < 2; ++k) {
        auto block = std::make_shared<detail::SingleBlock<DataType::CIPHER>>(0);
        block->itemCount = 1;
        block->rank = 32;
        block->degree = 4096;
        block->showDim = 40;
        block->encodeType = 1;
        detail::UniformSeed seed = countingSeed();
        // Only the first seed byte differs between blocks, which is enough to give them different
        // seeds and a polynomials.
        seed[0] = static_cast<unsigned char>(k);
        std::iota(block->getPolyData(0, 0), block->getPolyData(0, 0) + 4096, 0ul);
        detail::expandUniform(seed, kQ, block->getPolyData(1, 0));
        q.blocks.push_back(block);
        q.seeds.push_back(seed);
    }
    return q;
}

std::string written(const detail::Query& q) {
    std::ostringstream os;
    detail::utils::serializeQueryTo(q, os);
    return os.str();
}

detail::Query readBack(const std::string& bytes) {
    std::istringstream is(bytes);
    return detail::utils::deserializeQueryFrom(is);
}

} // namespace

// SHAKE256 of the bytes 0 .. 31: its first words masked to 58 bits, all below Q.
TEST(SeededUniform, ExpandsTheSeedBySHAKE256) {
    std::vector<std::uint64_t> a(4096);
    detail::expandUniform(countingSeed(), kQ, a.data());
    EXPECT_EQ(a[0], 0x280ce40887cf069u);
    EXPECT_EQ(a[1], 0x33d2c883909b34du);
    EXPECT_EQ(a[2], 0x3451ee3b3989cbcu);
    EXPECT_EQ(a[3], 0x3cd03459bcad2ebu);
    // Each of the 4096 outputs is checked below Q, not just the four compared above.
    for (std::uint64_t v : a) ASSERT_LT(v, kQ);
}

TEST(SeededQueryRecord, GoldenBytesAndRoundTrip) {
    const detail::Query q = seededQuery();
    const std::string bytes = written(q);
    // Per block: 45 header bytes, 32 seed bytes, 4096 residues: 32,845 bytes.
    ASSERT_EQ(bytes.size(), 1u + 1 + 8 + 4 + 2 * (45 + 32 + 32768));
    Bytes head = {0x02, 0x02};
    append(head, le(kQ, 8));
    append(head, le(2, 4));
    append(head, le(0, 4));    // level
    append(head, le(1, 8));    // items
    append(head, le(32, 8));   // rank
    append(head, le(4096, 8)); // degree
    append(head, le(40, 8));   // dimension
    append(head, le(0, 8));    // scale bits
    head.push_back(0x01);      // query encoding
    append(head, countingSeed().data(), 32);
    append(head, le(0, 8)); // b[0]
    append(head, le(1, 8)); // b[1]
    EXPECT_EQ(toBytes(bytes.substr(0, head.size())), head);

    // Only b and the seed are in the record, so a matching poly (1,0) shows that the reader
    // re-expanded a from the seed.
    const detail::Query back = readBack(bytes);
    ASSERT_EQ(back.blocks.size(), 2u);
    EXPECT_EQ(back.seeds, q.seeds);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(back.blocks[k]->getPoly(1, 0), q.blocks[k]->getPoly(1, 0)) << k;
        EXPECT_EQ(back.blocks[k]->getPoly(0, 0), q.blocks[k]->getPoly(0, 0)) << k;
        EXPECT_EQ(back.blocks[k]->showDim, 40u);
    }
    EXPECT_EQ(written(back), bytes);
}

TEST(SeededQueryRecord, RefusesDamage) {
    const std::string good = written(seededQuery());
    struct Case {
        std::size_t at;
        unsigned char value;
        const char* message;
    };
    // At offset 1 is the marker, at 2 the modulus's low byte, at 10 the count's low byte and at 14
    // block 0's level; the last offset skips the header and seed to reach the most significant
    // byte of b[5].
    const Case cases[] = {
        {1, 3, "[InvalidInputError] Seeded query marker is not 2"},
        {2, 0x02, "[InvalidInputError] Seeded query modulus 288230376147386370 is not the Q of a preset"},
        {10, 0, "[InvalidInputError] A seeded query holds at least one block"},
        {14, 1, "[InvalidInputError] Seeded query block 0 is at level 1, not 0"},
        // b[5] of block 0 raised above Q.
        {14 + 45 + 32 + 5 * 8 + 7, 0xFF,
         "[InvalidInputError] Seeded query block 0: residue 5 is not below the modulus"},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        bytes[c.at] = static_cast<char>(c.value);
        expectError<InvalidInputError>([&] { readBack(bytes); }, c.message);
    }
    // Dropping three bytes leaves the last block's residues 3 bytes short of 4096 * 8.
    expectError<InvalidInputError>([&] { readBack(good.substr(0, good.size() - 3)); },
                                   "[InvalidInputError] Input ends early in seeded block coefficients: needed 32768 "
                                   "bytes, got 32765");
    detail::Query unseeded = seededQuery();
    // The writer must refuse one seed for two blocks.
    unseeded.seeds.pop_back();
    std::ostringstream os;
    expectError<InvalidInputError>(
        [&] { detail::utils::serializeQueryTo(unseeded, os); },
        "[InvalidInputError] A seeded query needs one seed per block, and at least one block");
}
