/*
 * Tests for the compact search-result record. They cover the bit packer against a bit-at-a-time
 * reference, the compact modulus chosen for each bit width, the exact byte layout of a written
 * record, and the checks the reader and writer make on damaged or unpackable data. Records are
 * built by wrapping CompactScores in an IPSearchResult and passing it through the public
 * SearchResult serializeTo and deserializeFrom, so every test exercises the full wire path.
 */
#include "QueryTestUtil.hpp"

#include "query/BitPacking.hpp"
#include "query/CompactModulus.hpp"
#include "query/SearchResultImpl.hpp"

#include <zok/Error.hpp>
#include <zok/SearchResult.hpp>

using namespace zok;
using namespace zok::test;

namespace {

// The bit stream written one bit at a time: value i at bits [i w, (i + 1) w), lowest first.
Bytes referencePacking(const std::vector<std::uint64_t>& values, unsigned w) {
    // Rounds the bit count up to whole bytes; for example, 3 values of 15 bits need 45 bits, which
    // is 6 bytes.
    Bytes out((values.size() * w + 7) / 8, 0);
    for (std::size_t i = 0; i < values.size(); ++i)
        for (unsigned b = 0; b < w; ++b)
            if ((values[i] >> b) & 1) out[(i * w + b) / 8] |= static_cast<unsigned char>(1u << ((i * w + b) % 8));
    return out;
}

// Three items of rank 1024 at 20 modulus bits, 4 dropped: a' = 0, 1, 2, ..., b' kept as given.
detail::CompactScores threeItems() {
    detail::CompactScores s;
    s.itemCount = 3;
    s.rank = 1024;
    s.modulusBits = 20;
    s.droppedBits = 4;
    s.a.resize(4096);
    // a' is filled with its own index, so every residue is distinct and stays below the 20-bit
    // modulus 1032193.
    for (std::uint64_t j = 0; j < 4096; ++j) s.a[j] = j;
    s.b = {0x1234, 0xBEEF, 0x0001};
    return s;
}

std::string serialized(const detail::CompactScores& s) {
    auto payload = std::make_shared<detail::IPSearchResult>();
    payload->compact = std::make_shared<const detail::CompactScores>(s);
    std::ostringstream os;
    // The outer result's item count is 0; the golden bytes show the count 3 taken from the compact
    // scores instead.
    SearchResult::serializeTo(SearchResult(std::make_shared<detail::SearchResult>(detail::SearchResult{0, payload})),
                              os);
    return os.str();
}

SearchResult read(const std::string& bytes) {
    std::istringstream is(bytes);
    return SearchResult::deserializeFrom(is);
}

} // namespace

TEST(BitPacking, MatchesTheBitStreamForEveryWidth) {
    for (unsigned w : {1u, 7u, 15u, 20u, 29u, 50u, 56u}) {
        std::vector<std::uint64_t> values(37);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = (0x9E3779B97F4A7C15ull * (i + 1)) & ((std::uint64_t{1} << w) - 1);
        // Prefilling with 0xAA shows whether pack writes every byte, including padding bits, which
        // must end up zero.
        Bytes packed(detail::bits::packedBytes(values.size(), w), 0xAA);
        detail::bits::pack(values.data(), values.size(), w, packed.data());
        EXPECT_EQ(packed, referencePacking(values, w)) << w;
        EXPECT_TRUE(detail::bits::paddingIsZero(packed.data(), values.size(), w)) << w;
        std::vector<std::uint64_t> back(values.size());
        detail::bits::unpack(packed.data(), values.size(), w, back.data());
        EXPECT_EQ(back, values) << w;
    }
}

TEST(CompactModulus, IsTheLargestTransformPrimeBelowThePowerOfTwo) {
    // 2^20 - 8191 = 1040385 = 3 x 5 x 69359 is not prime; 2^20 - 2 x 8192 + 1 = 1032193 is.
    EXPECT_EQ(detail::compactModulus(20), 1032193u);
    // Every allowed width must give a value that is 1 mod 8192 and lies strictly between
    // 2^(bits-1) and 2^bits.
    for (unsigned bits = detail::CompactScores::kMinModulusBits; bits <= detail::CompactScores::kMaxModulusBits;
         ++bits) {
        const std::uint64_t q = detail::compactModulus(bits);
        EXPECT_EQ(q % 8192, 1u) << bits;
        EXPECT_LT(q, std::uint64_t{1} << bits) << bits;
        EXPECT_GT(q, std::uint64_t{1} << (bits - 1)) << bits;
    }
    expectError<InvalidInputError>([] { detail::compactModulus(19); },
                                   "[InvalidInputError] Compact modulus bits must lie in 20 .. 50, got 19");
}

TEST(CompactResultRecord, GoldenBytes) {
    const std::string bytes = serialized(threeItems());
    // The record is 5 bytes of tag and count and 10 of rank and bit widths. Then come 4096
    // residues at 20 bits (10240 bytes) and three b' values at 20 - 4 = 16 bits (6 bytes).
    ASSERT_EQ(bytes.size(), 5u + 10 + 10240 + 6);
    const Bytes head = {0x02, 0x03, 0x00, 0x00, 0x00,                    // tag 2, 3 items
                        0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // rank 1024
                        0x14, 0x04,                                      // 20 modulus bits, 4 dropped
                        0x00, 0x00, 0x10, 0x00, 0x00, 0x02, 0x00, 0x30}; // a' = 0, 1, 2, 3 in 20 bits
    EXPECT_EQ(toBytes(bytes.substr(0, head.size())), head);
    // b' values are written as 16-bit little-endian words, so 0x1234 appears as 34 12.
    EXPECT_EQ(toBytes(bytes.substr(bytes.size() - 6)), (Bytes{0x34, 0x12, 0xEF, 0xBE, 0x01, 0x00}));
    const detail::CompactScores s = threeItems();
    // The a' block starts at byte 15, after the 5-byte head and the 10 bytes of parameters.
    EXPECT_EQ(toBytes(bytes.substr(15, 10240)),
              referencePacking(std::vector<std::uint64_t>(s.a.begin(), s.a.end()), 20));

    const SearchResult back = read(bytes);
    EXPECT_TRUE(back.isCompactForm());
    EXPECT_FALSE(back.isMatrixForm());
    EXPECT_EQ(back.getItemCount(), 3u);
    EXPECT_EQ(getImpl(back)->payload->compact->a, s.a);
    EXPECT_EQ(getImpl(back)->payload->compact->b, s.b);
    std::ostringstream again;
    SearchResult::serializeTo(back, again);
    // Reading and then writing again reproduces the record byte for byte.
    EXPECT_EQ(again.str(), bytes);
}

TEST(CompactResultRecord, SeveralCiphertextsAndPartialLastOne) {
    detail::CompactScores s;
    // 4101 items fill one ciphertext of 4096 and leave 5 in a second one, so a' carries two full
    // sets of 4096 residues.
    s.itemCount = 4096 + 5;
    s.rank = 32;
    s.modulusBits = 29;
    s.droppedBits = 5;
    s.a.assign(2 * 4096, 7);
    s.b.assign(4096 + 5, 0xABCDE);
    // One b' value in the second ciphertext differs from the rest, so a misplaced partial block
    // would show up.
    s.b[4097] = 0x5A;
    // 29 x 4096 bits, then 24 x 4096, then 29 x 4096 and 24 x 5 bits (15 bytes).
    EXPECT_EQ(s.totalBytes(), 2 * 14848u + 12288 + 15);
    const std::string bytes = serialized(s);
    // 15 bytes of head come before the ciphertexts.
    EXPECT_EQ(bytes.size(), 15 + s.totalBytes());
    const SearchResult result = read(bytes);
    const auto& back = *getImpl(result)->payload->compact;
    EXPECT_EQ(back.a, s.a);
    EXPECT_EQ(back.b, s.b);
}

// Damaged records: each refused with what is wrong and, for the coefficients, where.
TEST(CompactResultRecord, RefusesDamage) {
    const std::string good = serialized(threeItems());
    struct Case {
        std::size_t at;
        unsigned char value;
        const char* message;
    };
    // Each case overwrites one byte. Byte 1 is the low byte of the item count, byte 5 the low byte
    // of the rank (1024 becomes 1027), byte 13 the modulus bits and byte 14 the dropped bits.
    const Case cases[] = {
        {1, 0, "[InvalidInputError] A compact result holds at least one item"},
        {5, 0x03, "[InvalidInputError] Compact result rank 1027 is not a power of two from 1 to 4096"},
        {13, 19, "[InvalidInputError] Compact result modulus bits must lie in 20 .. 50, got 19"},
        {13, 51, "[InvalidInputError] Compact result modulus bits must lie in 20 .. 50, got 51"},
        {14, 14,
         "[InvalidInputError] Compact result drops 14 of its 20 modulus bits; at most 13 and fewer than all may go"},
        // a'[1] = 0xFFFFF, not below q' = 1032193: its 20 bits start in byte 17.
        {17, 0xF0, nullptr},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        bytes[c.at] = static_cast<char>(c.value);
        if (c.message) {
            expectError<InvalidInputError>([&] { read(bytes); }, c.message);
            continue;
        }
        // The 20 bits of a'[1] begin at bit 4 of byte 17. Setting those top 4 bits and all of
        // bytes 18 and 19 makes the residue 0xFFFFF.
        bytes[18] = static_cast<char>(0xFF);
        bytes[19] = static_cast<char>(0xFF);
        expectError<InvalidInputError>(
            [&] { read(bytes); },
            "[InvalidInputError] Compact result ciphertext 0: residue 1 (byte 17) is not below the modulus 1032193");
    }
    // Removing the last byte leaves 10245 of the 10246 bytes of a' and b' that follow the 15-byte
    // head.
    expectError<InvalidInputError>(
        [&] { read(good.substr(0, good.size() - 1)); },
        "[InvalidInputError] Input ends early in compact result ciphertexts: needed 10246 bytes, got 10245");

    // 3 items of 15 kept bits leave 3 padding bits in the last byte.
    detail::CompactScores odd = threeItems();
    // Dropping 5 bits leaves 15 kept bits, so 0xBEEF no longer fits and is replaced by 0x3EEF.
    odd.droppedBits = 5;
    odd.b[1] = 0x3EEF;
    std::string bytes = serialized(odd);
    // Setting the top bit of the last byte, 15 + 10240 + 6 - 1 = 10260, puts a one into the
    // padding.
    bytes.back() = static_cast<char>(0x80);
    expectError<InvalidInputError>(
        [&] { read(bytes); },
        "[InvalidInputError] Compact result ciphertext 0: padding bits of byte 10260 are not zero");
}

TEST(CompactResultRecord, WriterRefusesWhatItCannotPack) {
    detail::CompactScores s = threeItems();
    // The writer refuses a b' list that is one value short of the item count.
    s.b.pop_back();
    expectError<InvalidInputError>(
        [&] { serialized(s); },
        "[InvalidInputError] Compact result holds 4096 residues of a' and 2 values of b', its 3 items need 4096 and 3");
    s = threeItems();
    // A residue equal to the modulus is not below it.
    s.a[9] = 1032193;
    expectError<InvalidInputError>(
        [&] { serialized(s); }, "[InvalidInputError] Compact result residue 1032193 is not below the modulus 1032193");
    s = threeItems();
    // 0x10000 needs 17 bits, one more than the 16 kept.
    s.b[2] = 0x10000;
    expectError<InvalidInputError>([&] { serialized(s); },
                                   "[InvalidInputError] Compact result value 65536 exceeds 16 bits");
}
