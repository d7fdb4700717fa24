/*
 * Checks the layout of query, result and encrypted-matrix records by reading their fixed header
 * fields and skipping their payloads. Each range check reports the offset of the field it tests.
 * Payload sizes are counted in 4096-coefficient polynomials or 64-bit elements and skipped with
 * skipItems, so an announced count cannot overflow the skip. Query and result records open with a
 * tag byte that selects their form. Lists are a u32 count followed by that many records.
 * holdsItems and hasFlatLayout read the first block's header for the callers that describe a
 * query.
 */
#include "inspect/RecordFormats.hpp"

#include <string>

namespace zok::cli {

namespace {

constexpr std::uint64_t kDegree = 4096;
constexpr std::uint64_t kPolyBytes = kDegree * sizeof(std::uint64_t);

std::uint32_t readLevel(ByteCursor& in, const char* what) {
    const std::uint64_t at = in.offset();
    const std::uint32_t level = in.u32(what);
    // Only levels 0 and 1 pass; the failure points at the level field itself.
    if (level > 1) in.failAt(at, std::string(what) + " is " + std::to_string(level) + ", not 0 or 1");
    return level;
}

void requireDegree(ByteCursor& in, const char* what) {
    const std::uint64_t at = in.offset();
    const std::uint64_t degree = in.u64(what);
    // The ring degree is fixed at 4096, and any other value fails at the degree field.
    if (degree != kDegree) in.failAt(at, std::string(what) + " is " + std::to_string(degree) + ", not 4096");
}

// Field order is level u32, item count u64, rank u64 (1..4096), degree u64 (4096), dimension u64
// (0..4096), scale bits u64, encoding u8 (0 or 1): 45 bytes in all.
BlockHeader readBlockHeader(ByteCursor& in) {
    BlockHeader block;
    block.level = readLevel(in, "block level");
    block.itemCount = in.u64("block item count");
    const std::uint64_t rankAt = in.offset();
    block.rank = in.u64("block rank");
    if (block.rank == 0 || block.rank > kDegree)
        in.failAt(rankAt, "block rank is " + std::to_string(block.rank) + ", outside 1 .. 4096");
    requireDegree(in, "block degree");
    const std::uint64_t dimAt = in.offset();
    block.showDim = in.u64("block dimension");
    if (block.showDim > kDegree)
        in.failAt(dimAt, "block dimension is " + std::to_string(block.showDim) + ", above 4096");
    block.scaleBits = in.u64("block scale bits");
    const std::uint64_t encodeAt = in.offset();
    block.encodeType = in.u8("block encoding");
    if (block.encodeType > 1)
        in.failAt(encodeAt, "block encoding is " + std::to_string(block.encodeType) + ", not 0 (item) or 1 (query)");
    return block;
}

BlockHeader readBlock(ByteCursor& in, std::uint8_t dataType) {
    const BlockHeader block = readBlockHeader(in);
    // A ciphertext has 2 polynomials per modulus and a plaintext 1; level 1 adds a second modulus.
    // For example, a level-1 ciphertext block skips 4 × 32768 = 131072 bytes.
    const std::uint64_t polys = (dataType == 0 ? 2 : 1) * (1 + block.level);
    in.skipItems(polys, kPolyBytes, "block coefficients");
    return block;
}

std::uint64_t checkedProduct(ByteCursor& in, std::uint64_t at, std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    std::uint64_t ab = 0;
    std::uint64_t abc = 0;
    // GCC/Clang overflow builtins return true when the product does not fit in 64 bits, which
    // rejects the shape before it sizes any skip.
    if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc))
        in.failAt(at, "matrix shape rows x cols x decompositions overflows");
    return abc;
}

PlainMatrixHeader readPlainMatrix(ByteCursor& in) {
    PlainMatrixHeader m;
    // Shape and array-count failures are all reported at the start of the matrix.
    const std::uint64_t at = in.offset();
    m.level = in.u64("matrix level");
    m.scaleBits = in.u64("matrix scale bits");
    m.rows = in.u64("matrix rows");
    m.cols = in.u64("matrix columns");
    m.numDecomp = in.u64("matrix decompositions");
    const std::uint64_t elements = checkedProduct(in, at, m.rows, m.cols, m.numDecomp);
    m.moduli = in.u64("matrix modulus count");
    // The moduli are skipped, not checked.
    in.skipItems(m.moduli, sizeof(std::uint64_t), "matrix moduli");
    // Each of the level + 1 arrays needs at least its 8-byte count.
    if (m.level >= in.remaining() / sizeof(std::uint64_t))
        in.failAt(at, "matrix level " + std::to_string(m.level) + " announces more arrays than the file holds");
    // Because the check above keeps level below the remaining 8-byte words, level + 1 cannot wrap
    // and the loop is bounded by the file size. Each array must hold exactly rows × cols ×
    // decompositions elements.
    for (std::uint64_t i = 0; i <= m.level; ++i) {
        const std::uint64_t countAt = in.offset();
        const std::uint64_t count = in.u64("matrix array length");
        if (count != elements)
            in.failAt(countAt, "matrix array holds " + std::to_string(count) +
                                   " elements, not rows x cols x "
                                   "decompositions = " +
                                   std::to_string(elements));
        in.skipItems(count, sizeof(std::uint64_t), "matrix array");
    }
    return m;
}

// The seeded form: marker 2, modulus, block count, then per level-0 block its header, a
// 32-byte seed and b.
void readSeededBlocks(ByteCursor& in, QueryRecord& query) {
    // Marks the record as seeded before the marker is checked.
    query.seeded = true;
    const std::uint64_t markerAt = in.offset();
    if (in.u8("seeded query marker") != 2) in.failAt(markerAt, "seeded query marker is not 2");
    // The modulus is read for its bounds check only, and its value is not kept.
    in.u64("seeded query modulus");
    const std::uint32_t count = in.u32("query block count");
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = in.offset();
        query.blocks.push_back(readBlockHeader(in));
        // Seeded blocks must be at level 0, because each one carries a single b polynomial after
        // its 32-byte seed.
        if (query.blocks.back().level != 0) in.failAt(at, "seeded query block is not at level 0");
        in.skip(32, "seeded block seed");
        in.skip(kPolyBytes, "seeded block coefficients");
    }
}

} // namespace

bool holdsItems(const QueryRecord& query) {
    // True when the first block is item-encoded or holds more than one vector; a query without
    // blocks holds no items.
    return !query.blocks.empty() && (query.blocks.front().encodeType == 0 || query.blocks.front().itemCount > 1);
}

bool hasFlatLayout(const QueryRecord& query) {
    // Requires exactly one block whose rank equals its dimension.
    return query.blocks.size() == 1 && query.blocks.front().rank == query.blocks.front().showDim;
}

MatrixList readMatrixList(ByteCursor& in) {
    const std::uint64_t at = in.offset();
    const std::uint8_t order = in.u8("matrix archive byte order");
    if (order > 1) in.failAt(at, "matrix archive byte order is " + std::to_string(order) + ", not 0 or 1");
    // Byte order 0 turns byte swapping on; byte order 1 reads values in stream order.
    in.setSwapBytes(order == 0);
    MatrixList list;
    const std::uint64_t count = in.u64("matrix entry count");
    for (std::uint64_t i = 0; i < count; ++i) list.push_back(readPlainMatrix(in));
    // Swapping is turned off again, so later fields outside the archive read in stream order.
    in.setSwapBytes(false);
    return list;
}

QueryRecord readQueryRecord(ByteCursor& in) {
    QueryRecord query;
    const std::uint64_t at = in.offset();
    const std::uint8_t tag = in.u8("query mode tag");
    // The tag selects the form: 0 blocks, 1 matrix, 2 seeded.
    if (tag > 2)
        in.failAt(at, "query mode tag is " + std::to_string(tag) + ", not 0 (blocks), 1 (matrix) or 2 (seeded)");
    if (tag == 2) {
        readSeededBlocks(in, query);
        return query;
    }
    if (tag == 1) {
        query.matrixMode = true;
        // Both counts are u32 and are stored without further checks.
        query.innerItemCount = in.u32("query item count");
        query.queryCount = in.u32("query vector count");
        query.matrix = readMatrixList(in);
        return query;
    }
    const std::uint64_t typeAt = in.offset();
    query.dataType = in.u8("query data type");
    if (query.dataType > 1)
        in.failAt(typeAt, "query data type is " + std::to_string(query.dataType) + ", not 0 (cipher) or 1 (plain)");
    const std::uint32_t count = in.u32("query block count");
    // Each block is sized by the data type read once for the whole record.
    for (std::uint32_t i = 0; i < count; ++i) query.blocks.push_back(readBlock(in, query.dataType));
    return query;
}

std::vector<QueryRecord> readQueryList(ByteCursor& in) {
    // The u32 count caps a list at 2^32 - 1 records; each one must then fit in the file.
    const std::uint32_t count = in.u32("query count");
    std::vector<QueryRecord> queries;
    for (std::uint32_t i = 0; i < count; ++i) queries.push_back(readQueryRecord(in));
    return queries;
}

// The compact form: rank, modulus bits, dropped bits, then per ciphertext a' (4096 values)
// and b' (one value per item), each bit-packed to whole bytes.
void readCompactScores(ByteCursor& in, ResultRecord& result) {
    result.compactForm = true;
    const std::uint64_t rankAt = in.offset();
    result.rank = in.u64("compact result rank");
    // The rank must be a power of two from 1 to 4096; 0 fails the first test, and for example 48
    // fails the bit test because 48 & 47 is 32.
    if (result.rank == 0 || result.rank > kDegree || (result.rank & (result.rank - 1)) != 0)
        in.failAt(rankAt, "compact result rank is " + std::to_string(result.rank) + ", not a power of two to 4096");
    const std::uint64_t bitsAt = in.offset();
    result.modulusBits = in.u8("compact result modulus bits");
    if (result.modulusBits < 20 || result.modulusBits > 50)
        in.failAt(bitsAt, "compact result modulus bits are " + std::to_string(result.modulusBits) + ", not 20 .. 50");
    const std::uint64_t droppedAt = in.offset();
    result.droppedBits = in.u8("compact result dropped bits");
    if (result.droppedBits > 13)
        in.failAt(droppedAt, "compact result drops " + std::to_string(result.droppedBits) + " bits, more than 13");
    // With zero items there would be no ciphertexts, and ciphertexts - 1 would wrap.
    if (result.itemCount == 0) in.failAt(droppedAt, "a compact result holds no items");
    result.ciphertexts = (result.itemCount + kDegree - 1) / kDegree;
    const std::uint64_t kept = result.modulusBits - result.droppedBits;
    // Every ciphertext but the last holds a full b' of 4096 values; the last holds only its own
    // items, rounded up to whole bytes. With 5000 items, 40 modulus bits and 8 dropped: kept is
    // 32, full is 20480 + 16384 = 36864. Of the 2 ciphertexts, the last holds 904 items and takes
    // 20480 + (904 × 32 + 7) / 8 = 24096 bytes.
    const std::uint64_t full = kDegree * result.modulusBits / 8 + kDegree * kept / 8;
    const std::uint64_t lastItems = result.itemCount - (result.ciphertexts - 1) * kDegree;
    in.skipItems(result.ciphertexts - 1, full, "compact score ciphertexts");
    in.skip(kDegree * result.modulusBits / 8 + (lastItems * kept + 7) / 8, "compact score ciphertexts");
}

ResultRecord readResultRecord(ByteCursor& in) {
    ResultRecord result;
    const std::uint64_t at = in.offset();
    const std::uint8_t tag = in.u8("result form tag");
    if (tag > 2)
        in.failAt(at, "result form tag is " + std::to_string(tag) + ", not 0 (scores), 1 (matrices) or 2 (compact)");
    // The item count comes before the form-specific fields, so every form carries it.
    result.itemCount = in.u32("result item count");
    if (tag == 2) {
        readCompactScores(in, result);
        return result;
    }
    if (tag == 1) {
        result.matrixForm = true;
        const std::uint64_t markerAt = in.offset();
        // The matrix form has a marker byte of 1 after the item count.
        if (in.u8("matrix stream marker") != 1) in.failAt(markerAt, "matrix stream marker is not 1");
        const std::uint64_t count = in.u64("result matrix count");
        // Each matrix is a whole matrix archive with its own byte-order byte and entry count.
        for (std::uint64_t i = 0; i < count; ++i) result.matrices.push_back(readMatrixList(in));
        return result;
    }
    // Tag 0 is the score form: level, item count, rank and degree, then the ciphertexts.
    result.level = readLevel(in, "score matrix level");
    result.matrixItemCount = in.u64("score matrix item count");
    result.rank = in.u64("score matrix rank");
    requireDegree(in, "score matrix degree");
    // Ciphertexts are counted from the score matrix's own item count; for example, 4097 items need
    // 2.
    result.ciphertexts = (result.matrixItemCount + kDegree - 1) / kDegree;
    // Each ciphertext is 2 polynomials per modulus; for example, 2 ciphertexts at level 1 skip 8
    // polynomials.
    in.skipItems(result.ciphertexts * 2 * (1 + result.level), kPolyBytes, "score ciphertexts");
    return result;
}

std::vector<ResultRecord> readResultList(ByteCursor& in) {
    // A list is a u32 count followed by that many records.
    const std::uint32_t count = in.u32("result count");
    std::vector<ResultRecord> results;
    for (std::uint32_t i = 0; i < count; ++i) results.push_back(readResultRecord(in));
    return results;
}

} // namespace zok::cli
